#include "shell/monitor_layout.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Two monitors side by side: a plain one on the left, a doubled one to its right whose logical
// origin (1920, 0) is (3840, 0) in device pixels.
const MonitorFacts kLeft{"Left Panel", {0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1};
const MonitorFacts kRight{std::nullopt, {1920, 0, 1280, 800}, {1920, 0, 1280, 800}, 2};

TEST(MonitorLayoutTest, AnswersAreInDevicePixels) {
  EXPECT_EQ(monitor_json(kLeft), nlohmann::json::parse(R"({
    "name": "Left Panel", "scaleFactor": 1,
    "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080},
    "workArea": {"position": {"x": 0, "y": 30}, "size": {"width": 1920, "height": 1050}}})"));
  EXPECT_EQ(monitor_json(kRight), nlohmann::json::parse(R"({
    "name": null, "scaleFactor": 2,
    "position": {"x": 3840, "y": 0}, "size": {"width": 2560, "height": 1600},
    "workArea": {"position": {"x": 3840, "y": 0}, "size": {"width": 2560, "height": 1600}}})"));
}

TEST(MonitorLayoutTest, APointFindsTheMonitorThatHoldsItOrNone) {
  const MonitorFacts monitors[] = {kLeft, kRight};
  struct Case {
    double x, y;
    std::optional<std::string> name;
    bool found;
  } cases[] = {
      {0, 0, "Left Panel", true},       {1919.5, 1079, "Left Panel", true},
      {1920, 0, std::nullopt, false},  // past the left one, short of the right one's origin
      {3839, 10, std::nullopt, false},  {3840, 0, std::nullopt, true},
      {6399, 1599, std::nullopt, true}, {6400, 0, std::nullopt, false},
      {100, 1080, std::nullopt, false}, {-1, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const auto found = monitor_at_device_point(monitors, c.x, c.y);
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->name, c.name);
    }
  }
  EXPECT_FALSE(monitor_at_device_point({}, 0, 0).has_value());
}

}  // namespace
}  // namespace korvel
