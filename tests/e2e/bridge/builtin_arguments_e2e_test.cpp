#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "config/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/gtk_window.h"
#include "shell/builtin_facilities.h"
#include "support/app_harness.h"
#include "support/expect_failure.h"
#include "support/line_collector.h"

namespace korvel::testing {
namespace {

using nlohmann::json;

std::shared_ptr<gtk::GtkShellWindow> main_window(AppHarness& harness) {
  return std::dynamic_pointer_cast<gtk::GtkShellWindow>(harness.app().shell().window("main"));
}

const char kEmitToNeeds[] =
    "event.emit_to needs the target window's label, as a text or as an object's text label";
const char kListenNeeds[] = "event.listen needs the page's callback number handler";
const char kUnlistenNeeds[] = "event.unlisten needs the listener id eventId";
const char kPointNeeds[] = "window.monitor_from_point needs the numbers x and y";
const char kRidNeeds[] = "resources.close needs the resource id rid";

// Arguments of the wrong shape for the actions that read them: each is refused with a text
// that names the action and what it needs, and nothing happens.
TEST(BuiltinArgumentsTest, WrongShapesAreRefusedWithWhatTheActionNeeds) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  auto window = main_window(harness);
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    const char* arguments;
    const char* error;
  } cases[] = {
      {"plugin:event|emit_to", R"({"event":"e","target":{"label":5}})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":"e","target":{"label":null}})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":"e","target":{}})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":"e","target":5})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":"e","target":["main"]})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":"e"})", kEmitToNeeds},
      {"plugin:event|emit_to", R"({"event":5,"target":"main"})",
       "event.emit_to needs an event name"},
      {"plugin:event|emit", R"({"event":["e"]})", "event.emit needs an event name"},
      {"plugin:event|emit", "5", "event.emit needs an event name"},
      {"plugin:event|listen", R"({"event":"e","handler":"7"})", kListenNeeds},
      {"plugin:event|listen", R"({"event":"e","handler":1.5})", kListenNeeds},
      {"plugin:event|listen", R"({"event":"e","handler":18446744073709551615})", kListenNeeds},
      {"plugin:event|listen", R"({"event":"e"})", kListenNeeds},
      {"plugin:event|listen", R"({"event":{},"handler":1})", "event.listen needs an event name"},
      {"plugin:event|unlisten", R"({"eventId":"1"})", kUnlistenNeeds},
      {"plugin:event|unlisten", R"({"eventId":null})", kUnlistenNeeds},
      {"plugin:event|unlisten", "[1]", kUnlistenNeeds},
      {"plugin:window|monitor_from_point", R"({"x":"a","y":1})", kPointNeeds},
      {"plugin:window|monitor_from_point", R"({"x":1})", kPointNeeds},
      {"plugin:window|monitor_from_point", "[1,2]", kPointNeeds},
      {"plugin:path|resolve_directory", R"({"directory":7})",
       "path.resolve_directory needs the folder name directory"},
      {"plugin:path|join", R"({"paths":"a"})", "path.join needs the list of texts paths"},
      {"plugin:path|resolve", R"({"paths":["a",null]})",
       "path.resolve needs the list of texts paths"},
      {"plugin:path|normalize", R"({"path":{}})", "path.normalize needs the text path"},
      {"plugin:path|basename", R"({"path":"a.txt","ext":5})", "path.basename needs ext as a text"},
      {"plugin:resources|close", R"({"rid":"4"})", kRidNeeds},
      {"plugin:resources|close", R"({"rid":-1.5})", kRidNeeds},
      {"plugin:resources|close", R"({"rid":9223372036854775808})", kRidNeeds},
  };
  Lines heard;
  window->listen("e", [&](const std::string& payload) { heard.push_back(payload); });
  LineCollector printed;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    const Result<std::string> answer =
        run_builtin_command(c.name, json::parse(c.arguments), window, printed.sink());
    ASSERT_FAILURE(answer, c.error);
  }
  EXPECT_TRUE(heard.empty()) << "a refused emit was delivered";
  EXPECT_TRUE(printed.lines().empty()) << "a refusal went through an exception";

  // The right shapes still work: an object target reaches the window, another label does not.
  for (const char* arguments : {R"({"event":"e","target":{"label":"main"},"payload":1})",
                                R"({"event":"e","target":"elsewhere","payload":2})"}) {
    const Result<std::string> answer =
        run_builtin_command("plugin:event|emit_to", json::parse(arguments), window, printed.sink());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "null");
  }
  EXPECT_EQ(heard, Lines{"1"});
}

// Every action of the grant, each with arguments of every wrong shape: the answer is the
// action's result or a refusal that names its facility (or the resource or folder that does not
// exist); never an exception, never an abort.
TEST(BuiltinArgumentsTest, EveryGrantedActionAnswersEveryShape) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  auto window = main_window(harness);
  ASSERT_NE(window, nullptr);
  const char* shapes[] = {
      "null",
      "5",
      R"("text")",
      "[]",
      R"([1,{"a":[]}])",
      R"({})",
      R"({"event":5,"target":{"label":5},"x":"a","y":null,"paths":[1],"path":{},"rid":"1",
          "eventId":1.5,"handler":"h","directory":7,"ext":5,"payload":{"deep":[[[]]]}})",
      R"({"event":"e","target":{"label":"main"},"x":1e300,"y":-1e300,"paths":[],"path":"",
          "rid":18446744073709551615,"eventId":-9223372036854775808,"handler":-1,
          "directory":"","ext":""})",
  };
  LineCollector printed;
  for (const FacilityGrant& grant : permission_grant()) {
    for (std::string_view action : grant.actions) {
      const std::string name = "plugin:" + std::string(grant.facility) + "|" + std::string(action);
      for (const char* shape : shapes) {
        SCOPED_TRACE(name + " " + shape);
        const Result<std::string> answer =
            run_builtin_command(name, json::parse(shape), window, printed.sink());
        if (answer.ok()) {
          EXPECT_TRUE(json::accept(answer.value())) << answer.value();
          continue;
        }
        const std::string facility(grant.facility);
        EXPECT_TRUE(answer.error().starts_with(facility + ".") ||
                    answer.error().starts_with("no resource with id ") ||
                    answer.error().starts_with("unknown folder ") ||
                    answer.error() == facility + " is not supported")
            << answer.error();
      }
    }
  }
  EXPECT_TRUE(printed.lines().empty()) << printed.lines().front();
  // The window is still there and still answers the page.
  auto title = harness.run_page_script("return await invoke('plugin:window|title');");
  ASSERT_TRUE(title.ok()) << title.error();
}

}  // namespace
}  // namespace korvel::testing
