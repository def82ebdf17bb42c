#include "state/app_state.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(AppStateTest, StartsActiveFocusedWithStartUpTimesAndNoDevice) {
  auto state = AppState::create("https://learn.example", [] { return 1700000000; });
  TrackingState tracking = state->tracking->copy();
  EXPECT_EQ(state->base_url, "https://learn.example");
  EXPECT_EQ(tracking_status_line(tracking),
            "Active: true, Focused: true, Session Start: 1700000000, Total Time: 0s, "
            "Last Activity: 1700000000");
  EXPECT_FALSE(state->device_info.copy().has_value());
}

TEST(AppStateTest, StatusLineShowsEveryFieldInOrder) {
  struct Case {
    TrackingState state;
    const char* line;
  } cases[] = {
      {{false, false, 10, 0, 99},
       "Active: false, Focused: false, Session Start: 10, Total Time: 0s, Last Activity: 99"},
      {{true, true, 0, 18446744073709551615ull, 18446744073709551615ull},
       "Active: true, Focused: true, Session Start: 0, Total Time: 18446744073709551615s, "
       "Last Activity: 18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tracking_status_line(c.state), c.line);
  }
}

TEST(AppStateTest, ClockIsWholeSecondsSinceEpoch) {
  std::uint64_t now = unix_now_secs();
  EXPECT_GT(now, 1600000000u);
  EXPECT_LT(now, 4102444800u);  // before 2100: seconds, not milliseconds
}

}  // namespace
}  // namespace korvel
