#pragma once

// What every desktop back end must do, stated once against the shell's interfaces (`Shell`,
// `ShellWindow`) and the narrow ones the core drives (the page's bridge, the navigation and
// load-failure decisions, the page process's recovery). A back end instantiates the suite with
// a factory for its shell and a driver for what a test needs beyond those interfaces:
//
//   INSTANTIATE_TEST_SUITE_P(Gtk, ShellContractTest,
//                            ::testing::Values(BackEnd{"Gtk", make_gtk_shell}), back_end_name);
//
// Included by exactly one test program per back end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "commands/bridge_message_limits.h"
#include "commands/command_context.h"
#include "commands/ordered_command_dispatcher.h"
#include "config/app_config.h"
#include "page/failure_page.h"
#include "shell/shell.h"
#include "support/line_collector.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"

namespace korvel::testing {

// What the suite hands to a back end's factory.
struct ContractShellOptions {
  std::string base_url;  // the platform origin
  std::shared_ptr<OrderedCommandDispatcher> dispatcher;
  // Runs once on the main thread after the main window exists, before the page has loaded.
  std::function<void(Shell& shell)> setup;
  LineSink out;
};

// A back end's shell, started with its main window showing the packed page, and the few things
// a test does to it from outside the interfaces.
class ShellUnderTest {
 public:
  virtual ~ShellUnderTest() = default;

  virtual Shell& shell() = 0;
  // Runs the back end's main loop until `done` holds or `limit` passes; whether it held.
  virtual bool run_loop_until(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(15)) = 0;
  // Runs `body` as the body of an async function in the main window's page, in the page's own
  // world, with `invoke(cmd, args)` there as the packed page's command wrapper makes it; the
  // returned value as JSON text, a throw or rejection as the failure.
  virtual Result<std::string> run_page_script(const std::string& body) = 0;
  // Shows `url` in the main window, as a link or a script of the page would.
  virtual void load(const std::string& url) = 0;
  // The address the main window's view shows now.
  virtual std::string address() = 0;
  // Ends the main window's page process, as the out-of-memory killer would.
  virtual void end_page_process() = 0;
  // Gives the keyboard focus to another window of the display, then back to the main window.
  virtual void focus_elsewhere() = 0;
  virtual void focus_main_window() = 0;
};

struct BackEnd {
  const char* name;
  std::function<std::unique_ptr<ShellUnderTest>(ContractShellOptions options)> make;
};

inline void PrintTo(const BackEnd& back_end, std::ostream* out) {
  *out << back_end.name;
}

inline std::string back_end_name(const ::testing::TestParamInfo<BackEnd>& info) {
  return info.param.name;
}

class ShellContractTest : public ::testing::TestWithParam<BackEnd> {
 protected:
  ShellContractTest() {
    context_->state = AppState::create(platform_.base_url());
    context_->store = TimeStore(
        [folder = home_.data_dir()]() -> Result<std::filesystem::path> { return folder; });
    context_->out = lines_.sink();
  }

  // Starts the back end's shell; `setup` as in ContractShellOptions.
  void start(std::string base_url = {}, std::function<void(Shell&)> setup = {}) {
    ContractShellOptions options;
    options.base_url = base_url.empty() ? platform_.base_url() : std::move(base_url);
    options.dispatcher = std::make_shared<OrderedCommandDispatcher>(context_);
    options.setup = std::move(setup);
    options.out = lines_.sink();
    shell_ = GetParam().make(std::move(options));
    ASSERT_NE(shell_, nullptr);
    ASSERT_TRUE(page_ready()) << "the packed page did not come up";
  }

  ShellUnderTest& under_test() { return *shell_; }
  std::shared_ptr<ShellWindow> main_window() { return shell_->shell().window(kMainWindowLabel); }

  // Whether the packed page answers with its bridge, within the loop's limit.
  bool page_ready() {
    return shell_->run_loop_until([&] {
      auto status = shell_->run_page_script(
          "return await invoke('get_time_tracking_status').then(() => true, () => false);");
      return status.ok() && *status == "true";
    });
  }

  // The JSON text `script` returns, or its failure text.
  std::string page_says(const std::string& script) {
    auto said = shell_->run_page_script(script);
    return said.ok() ? *said : "failed: " + said.error();
  }

  TempHome home_;
  LoopbackServer platform_;
  LineCollector lines_;
  std::shared_ptr<CommandContext> context_ = std::make_shared<CommandContext>();
  std::unique_ptr<ShellUnderTest> shell_;
};

TEST_P(ShellContractTest, TheMainWindowComesFromTheConfiguration) {
  start();
  ASSERT_NE(main_window(), nullptr);
  EXPECT_EQ(main_window()->label(), "main");
  EXPECT_EQ(under_test().shell().window("other"), nullptr);
  const WindowConfig config = main_window_config();
  EXPECT_EQ(page_says("return await invoke('plugin:window|title');"),
            nlohmann::json(std::string(config.title)).dump());
  EXPECT_EQ(page_says("return await invoke('plugin:window|get_all');"), R"(["main"])");
  EXPECT_EQ(page_says("return await invoke('plugin:window|is_decorated');"),
            config.decorations ? "true" : "false");
}

TEST_P(ShellContractTest, ThePackedPageIsServedUnderThePageScheme) {
  start();
  EXPECT_EQ(under_test().address().rfind(std::string(main_window_config().content_url), 0), 0u)
      << under_test().address();
  EXPECT_EQ(page_says("return location.origin;"), R"("korvel://localhost")");
  // The policy header came with the document: an inline script added later does not run.
  EXPECT_EQ(page_says("const s = document.createElement('script');"
                      "s.textContent = 'window.__inline = true;';"
                      "document.body.appendChild(s);"
                      "return window.__inline === true;"),
            "false");
}

TEST_P(ShellContractTest, ABridgeRoundTripAnswersRejectsAndKeepsItsLimits) {
  start();
  EXPECT_EQ(page_says("return (await invoke('get_time_tracking_status')).startsWith('Active');"),
            "true");
  EXPECT_EQ(page_says("try { await invoke('no_such'); return 'answered'; }"
                      " catch (e) { return e; }"),
            R"("command no_such not found")");
  // Nested past the limit however the levels are counted.
  const std::size_t depth = kMaxBridgeNesting + 8;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const Status limits =
      check_command_call_limits(R"({"id":"x","cmd":"get_device_info","args":{"x":)" + deep + "}}");
  ASSERT_FALSE(limits.ok());
  const std::string expected = limits.error();
  EXPECT_EQ(page_says("const deep = '['.repeat(" + std::to_string(depth) + ") + ']'.repeat(" +
                      std::to_string(depth) +
                      ");"
                      "try { await invoke('get_device_info', { x: JSON.parse(deep) });"
                      " return 'answered'; } catch (e) { return e; }"),
            nlohmann::json(expected).dump());
  // An emit reaches the native listeners of the window with its payload.
  std::vector<std::string> heard;
  main_window()->listen("contract-probe",
                        [&](const std::string& payload) { heard.push_back(payload); });
  ASSERT_EQ(page_says("window.dispatchEvent(new CustomEvent('korvel:emit', { detail:"
                      " JSON.stringify({ event: 'contract-probe', payload: { n: 1 } }) }));"
                      "return true;"),
            "true");
  EXPECT_TRUE(under_test().run_loop_until([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<std::string>{R"({"n":1})"});
}

TEST_P(ShellContractTest, FocusBlurAndTheCloseRequestArriveInOrder) {
  start();
  std::vector<WindowEventKind> seen;
  main_window()->on_window_event([&](WindowEventKind kind) {
    if (kind == WindowEventKind::kFocused || kind == WindowEventKind::kBlurred ||
        kind == WindowEventKind::kCloseRequested) {
      seen.push_back(kind);
    }
  });
  under_test().focus_elsewhere();
  ASSERT_TRUE(under_test().run_loop_until(
      [&] { return !seen.empty() && seen.back() == WindowEventKind::kBlurred; }));
  under_test().focus_main_window();
  ASSERT_TRUE(under_test().run_loop_until(
      [&] { return !seen.empty() && seen.back() == WindowEventKind::kFocused; }));
  main_window()->request_close();
  // Only the last blur and focus count: a window manager may move the focus more than once.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<WindowEventKind>(seen.end() - 3, seen.end()),
            (std::vector<WindowEventKind>{WindowEventKind::kBlurred, WindowEventKind::kFocused,
                                          WindowEventKind::kCloseRequested}));
}

TEST_P(ShellContractTest, AHandlerKeepsTheWindowOpenAfterACloseRequestUntilItCloses) {
  start();
  int requests = 0;
  main_window()->on_window_event(
      [&](WindowEventKind kind) { requests += kind == WindowEventKind::kCloseRequested ? 1 : 0; });
  main_window()->request_close();
  EXPECT_EQ(requests, 1);
  under_test().run_loop_until([] { return false; }, std::chrono::milliseconds(600));
  // Still open: the page still answers, and scripts are still taken.
  EXPECT_EQ(page_says("return 1 + 1;"), "2");
  EXPECT_TRUE(main_window()->eval_script("void 0;").ok());
  std::shared_ptr<ShellWindow> window = main_window();
  window->close();
  EXPECT_FALSE(window->eval_script("void 0;").ok());
}

TEST_P(ShellContractTest, ScriptsHandedOverFromAWorkerThreadRunInThePage) {
  start();
  std::shared_ptr<ShellWindow> window = main_window();
  constexpr int kScripts = 20;
  std::thread worker([window] {
    for (int i = 0; i < kScripts; ++i) {
      EXPECT_TRUE(
          window->eval_script("window.__handedOver = (window.__handedOver || 0) + 1;").ok());
    }
  });
  worker.join();
  EXPECT_TRUE(under_test().run_loop_until(
      [&] { return page_says("return window.__handedOver || 0;") == std::to_string(kScripts); }));
}

TEST_P(ShellContractTest, ALocalFileIsNeverShownAndARemotePageGetsNoBridge) {
  start();
  under_test().load("file:///etc/hostname");
  under_test().run_loop_until([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(page_says("return location.origin;"), R"("korvel://localhost")");

  bool heard = false;
  main_window()->listen("probe", [&](const std::string&) { heard = true; });
  platform_.answer(200, "OK",
                   "<!doctype html><html><body><script>"
                   "window.dispatchEvent(new CustomEvent('korvel:emit', { detail:"
                   " JSON.stringify({ event: 'probe', payload: 'remote' }) }));"
                   "</script></body></html>",
                   "text/html; charset=utf-8");
  under_test().load(platform_.base_url() + "/page.html");
  ASSERT_TRUE(under_test().run_loop_until(
      [&] { return page_says("return location.origin;") == "\"" + platform_.base_url() + "\""; }));
  EXPECT_EQ(page_says("try { await invoke('get_device_info'); return 'answered'; }"
                      " catch (e) { return e; }"),
            R"("no bridge")");
  EXPECT_EQ(page_says("return !!(window.webkit && window.webkit.messageHandlers &&"
                      " window.webkit.messageHandlers.korvel);"),
            "false");
  under_test().run_loop_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(heard);
}

TEST_P(ShellContractTest, APlatformPageThatCannotLoadShowsTheFailurePage) {
  // A platform whose port refuses connections, as a server that is down.
  std::string down;
  {
    LoopbackServer gone;
    down = gone.base_url();
  }
  start(down);
  const std::string failed = down + "/courses/1";
  under_test().load(failed);
  const std::string expected = failure_page_address(failed, LoadFailureReason::kRefused);
  EXPECT_TRUE(under_test().run_loop_until([&] { return under_test().address() == expected; }))
      << under_test().address() << " instead of " << expected;
}

TEST_P(ShellContractTest, ThePageProcessIsRestartedWithItsStartUpScriptsAndBridge) {
  start({}, [](Shell& shell) {
    EXPECT_TRUE(shell.window(kMainWindowLabel)->eval_script("window.__startUp = true;").ok());
  });
  // A start-up script runs once the first document has loaded, which may follow the page's
  // first answer on a busy machine.
  ASSERT_TRUE(under_test().run_loop_until(
      [&] { return page_says("return window.__startUp === true;") == "true"; }));
  under_test().end_page_process();
  ASSERT_TRUE(under_test().run_loop_until([&] {
    for (const std::string& line : lines_.lines()) {
      if (line.rfind("The page process ", 0) == 0) {
        return true;
      }
    }
    return false;
  }));
  for (const std::string& line : lines_.lines()) {
    if (line.rfind("The page process ", 0) == 0) {
      EXPECT_NE(line.find("; loading the dashboard again in "), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(page_ready());
  EXPECT_TRUE(under_test().run_loop_until(
      [&] { return page_says("return window.__startUp === true;") == "true"; }));
}

}  // namespace korvel::testing
