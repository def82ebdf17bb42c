#include "shell/page_process_restarts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using Clock = PageProcessRestarts::Clock;

// An end of the page process, `at_seconds` after the first, and the delay before the page comes
// back (-1: the budget is spent).
struct Ending {
  int at_seconds;
  int delay_seconds;
};

const struct {
  const char* name;
  std::vector<Ending> endings;
} kCases[] = {
    {"one crash in a long run waits the first delay", {{3600, 2}}},
    {"a burst: the delay doubles, then the budget is spent",
     {{0, 2}, {2, 4}, {6, 8}, {14, 16}, {30, 32}, {62, 64}, {126, -1}, {200, -1}}},
    {"a spike of a minute is outlasted", {{0, 2}, {2, 4}, {6, 8}, {14, 16}, {30, 32}, {62, 64}}},
    {"crashes ten minutes apart always wait the first delay",
     {{0, 2}, {600, 2}, {1200, 2}, {1800, 2}, {2400, 2}, {3000, 2}, {3600, 2}, {4200, 2}}},
    {"the budget frees up as the oldest restart turns ten minutes old",
     {{0, 2}, {10, 4}, {20, 8}, {30, 16}, {40, 32}, {50, 64}, {599, -1}, {600, 64}, {601, -1}}},
};

TEST(PageProcessRestartsTest, RestartsBackOffWithinABudgetOverMinutes) {
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    PageProcessRestarts restarts;
    const Clock::time_point start = Clock::now();
    for (const Ending& ending : row.endings) {
      const auto delay = restarts.spend_restart(start + std::chrono::seconds(ending.at_seconds));
      if (ending.delay_seconds < 0) {
        EXPECT_FALSE(delay.has_value()) << "at " << ending.at_seconds << " s";
      } else {
        EXPECT_EQ(delay, std::chrono::milliseconds(ending.delay_seconds * 1000))
            << "at " << ending.at_seconds << " s";
      }
    }
  }
}

TEST(PageProcessRestartsTest, TheLineNamesTheReasonAndWhatFollows) {
  const PageRestartPolicy policy;
  const struct {
    PageProcessEnd reason;
    std::optional<std::chrono::milliseconds> delay;
    const char* line;
  } kLines[] = {
      {PageProcessEnd::kCrashed, std::chrono::milliseconds(2000),
       "The page process crashed; loading the dashboard again in 2 s."},
      {PageProcessEnd::kExceededMemoryLimit, std::chrono::milliseconds(64000),
       "The page process exceeded its memory limit; loading the dashboard again in 64 s."},
      {PageProcessEnd::kTerminatedByShell, std::chrono::milliseconds(1500),
       "The page process was ended by the shell; loading the dashboard again in 1.5 s."},
      {PageProcessEnd::kCrashed, std::nullopt,
       "The page process crashed again: 6 restarts within 10 minutes are spent; the window shows "
       "a message instead."},
  };
  for (const auto& row : kLines) {
    EXPECT_EQ(page_process_ended_line(row.reason, row.delay, policy), row.line);
  }
}

}  // namespace
}  // namespace korvel
