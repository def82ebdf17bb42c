/*
 * Asks the window plugin for its monitors from inside the page and checks the answers against the
 * size of the X root window, read separately through GDK. One page script gathers the answers into
 * a single JSON object, so the test can compare whole monitor objects with each other. A second
 * script sends a bad argument and expects a rejection with a fixed message.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "support/app_harness.h"

namespace korvel::testing {
namespace {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The root window's size, as the X server reports it, apart from the monitor list that the
// shell reads.
ScreenSize x_screen_size() {
  ScreenSize size;
  gdk_window_get_geometry(gdk_get_default_root_window(), nullptr, nullptr, &size.width,
                          &size.height);
  return size;
}

TEST(MonitorQueriesTest, TheVirtualScreenIsTheOneMonitorAndPointsOutsideItFindNone) {
  AppHarness harness;
  const ScreenSize screen = x_screen_size();
  ASSERT_GT(screen.width, 0);
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The script text is cut open to insert the measured size. On a 1280 x 800 screen the points
  // asked for are (10, 10), (1279, 799), (1280, 10) and (-1, 10). Coordinates start at 0, so the
  // second is the last pixel inside and the last two lie just outside, one on each side.
  auto answers = harness.run_page_script(R"JS(
    const q = (action, args = {}) => invoke("plugin:window|" + action, args);
    return {
      current: await q("current_monitor"),
      all: await q("available_monitors"),
      primary: await q("primary_monitor"),
      scale: await q("scale_factor"),
      points: [await q("monitor_from_point", { x: 10, y: 10 }),
               await q("monitor_from_point", { x: )JS" +
                                         std::to_string(screen.width - 1) +
                                         ", y: " + std::to_string(screen.height - 1) + R"JS( }),
               await q("monitor_from_point", { x: )JS" +
                                         std::to_string(screen.width) + R"JS(, y: 10 }),
               await q("monitor_from_point", { x: -1, y: 10 })],
    };
  )JS");
  ASSERT_TRUE(answers.ok()) << answers.error();
  const auto facts = nlohmann::json::parse(*answers);
  const nlohmann::json& current = facts["current"];
  SCOPED_TRACE(facts.dump());
  EXPECT_EQ(current["position"], nlohmann::json::parse(R"({"x":0,"y":0})"));
  EXPECT_EQ(current["size"]["width"], screen.width);
  EXPECT_EQ(current["size"]["height"], screen.height);
  EXPECT_EQ(current["scaleFactor"], facts["scale"]);
  EXPECT_TRUE(current["name"].is_string() || current["name"].is_null());
  // Comparing whole objects means that the list and the point queries must describe the monitor
  // with the same fields and values as current_monitor.
  EXPECT_EQ(facts["all"], nlohmann::json::array({current}));
  EXPECT_EQ(facts["primary"], current);  // a lone monitor is the primary one
  EXPECT_EQ(facts["points"], nlohmann::json::array({current, current, nullptr, nullptr}));

  // The script catches the rejection and returns it as its value, so the run itself succeeds and
  // the message can be compared. Here x is a string and y is absent.
  auto refused = harness.run_page_script(
      "try { await invoke('plugin:window|monitor_from_point', { x: 'a' }); return 'resolved'; }"
      " catch (e) { return e; }");
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(nlohmann::json::parse(*refused), "window.monitor_from_point needs the numbers x and y");
}

}  // namespace
}  // namespace korvel::testing
