/*
 * Checks the limit on page process restarts and the wording of the line for an ended process. Each
 * row of kCases is one run of endings fed in order to a single PageProcessRestarts, at times
 * computed from one start, so a run of minutes needs no waiting.
 */
#include "shell/page_process_restarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

using Clock = PageProcessRestarts::Clock;

struct Ending {
  int at_seconds;
  bool restarts;
};

// In the row where the budget frees up, 0, 10 and 20 use all three restarts, so 59 is refused. At
// 60 the restart from 0 no longer counts; at 61 those from 10, 20 and 60 do. At 70 the one from 10
// drops out. Refused endings take no place, or 70 would fail too.
const struct {
  const char* name;
  std::vector<Ending> endings;
} kCases[] = {
    {"one crash in a long run", {{3600, true}}},
    {"three in a minute are restarted", {{0, true}, {1, true}, {2, true}}},
    {"the fourth within a minute is not", {{0, true}, {20, true}, {40, true}, {59, false}}},
    {"a crash a minute apart is always restarted",
     {{0, true}, {60, true}, {120, true}, {180, true}, {240, true}}},
    {"the budget frees up as the oldest restart turns a minute old",
     {{0, true}, {10, true}, {20, true}, {59, false}, {60, true}, {61, false}, {70, true}}},
    {"a burst at once: three, then nothing",
     {{5, true}, {5, true}, {5, true}, {5, false}, {5, false}}},
};

TEST(PageProcessRestartsTest, AtMostThreeRestartsWithinAnyMinute) {
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // A new object for each row, so no row starts with restarts already spent.
    PageProcessRestarts restarts;
    const Clock::time_point start = Clock::now();
    for (const Ending& ending : row.endings) {
      EXPECT_EQ(restarts.allow_restart(start + std::chrono::seconds(ending.at_seconds)),
                ending.restarts)
          << "at " << ending.at_seconds << " s";
    }
  }
}

TEST(PageProcessRestartsTest, TheLineNamesTheReasonAndWhatFollows) {
  const struct {
    PageProcessEnd reason;
    bool restarting;
    const char* line;
  } kLines[] = {
      {PageProcessEnd::kCrashed, true, "The page process crashed; loading the dashboard again."},
      {PageProcessEnd::kExceededMemoryLimit, true,
       "The page process exceeded its memory limit; loading the dashboard again."},
      {PageProcessEnd::kTerminatedByShell, true,
       "The page process was ended by the shell; loading the dashboard again."},
      {PageProcessEnd::kCrashed, false,
       "The page process crashed again: 3 restarts within a minute are spent; the window shows a "
       "message instead."},
  };
  for (const auto& row : kLines) {
    EXPECT_EQ(page_process_ended_line(row.reason, row.restarting), row.line);
  }
}

}  // namespace
}  // namespace korvel
