/*
 * Checks how the configured window sizes are fitted to a screen: the frame is taken off the work
 * area, and each side becomes the smaller of the configured length and what is left, but at least
 * 1. A work area of zero counts as unknown and keeps the configuration.
 */
#include "config/window_fit.h"

#include <gtest/gtest.h>

namespace korvel {

// Found by GoogleTest next to the type, so that a failure shows the sizes.
void PrintTo(const WindowSize& size, std::ostream* out) {
  *out << size.width << " x " << size.height;
}

namespace {

TEST(WindowFitTest, SizesAreTheConfigurationsOrWhatTheWorkAreaLeaves) {
  const WindowConfig config = main_window_config();
  ASSERT_EQ((WindowSize{config.min_width, config.min_height}), (WindowSize{1400, 800}));
  ASSERT_EQ((WindowSize{config.width, config.height}), (WindowSize{1600, 1000}));
  // For the laptop with a panel, 1366 - 2 = 1364 and 740 - 26 = 714 are below both configured
  // sizes, so the minimum and the restored size are the same. A negative frame counts as none:
  // 1366 stays 1366 and does not grow to 1371.
  struct Case {
    const char* what;
    WindowSize work_area;
    WindowSize frame;
    WindowSize minimum;
    WindowSize restored;
  } cases[] = {
      {"a large screen", {1920, 1170}, {2, 26}, {1400, 800}, {1600, 1000}},
      {"a laptop with a panel", {1366, 740}, {2, 26}, {1364, 714}, {1364, 714}},
      {"a laptop before the frame is known", {1366, 768}, {0, 0}, {1366, 768}, {1366, 768}},
      // 1920 x 1080 at scale 2 is 960 x 540 logical pixels.
      {"a large screen at twice the scale", {960, 540}, {0, 37}, {960, 503}, {960, 503}},
      {"only one side too small", {1600, 900}, {0, 0}, {1400, 800}, {1600, 900}},
      {"exactly the minimum", {1400, 800}, {0, 0}, {1400, 800}, {1400, 800}},
      {"a frame said to be negative", {1366, 768}, {-5, -5}, {1366, 768}, {1366, 768}},
      {"a tiny screen", {20, 10}, {30, 40}, {1, 1}, {1, 1}},
      {"no work area reported", {0, 0}, {2, 26}, {1400, 800}, {1600, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fitted_minimum_size(config, c.work_area, c.frame), c.minimum);
    EXPECT_EQ(fitted_default_size(config, c.work_area, c.frame), c.restored);
  }
}

}  // namespace
}  // namespace korvel
