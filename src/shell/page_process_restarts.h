#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace korvel {

// Why the web view's page process went.
enum class PageProcessEnd { kCrashed, kExceededMemoryLimit, kTerminatedByShell };

// What the shell does when the page process has gone: the learner's window stays, and the packed
// dashboard is loaded again, with its scripts and bridge as at start-up, so that tracking goes
// on. A page that dies again and again (a fault at every start, a machine out of memory) would
// make that a loop that never ends, so the restarts have a budget: past it the window shows a
// plain message instead.
class PageProcessRestarts {
 public:
  static constexpr std::size_t kMaxRestarts = 3;
  static constexpr std::chrono::seconds kPeriod{60};

  using Clock = std::chrono::steady_clock;

  // Whether the page may be loaded again after its process ended at `now`: at most kMaxRestarts
  // within any kPeriod. A restart allowed is counted.
  bool allow_restart(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

// The line the shell prints when the page process has gone, with its reason and what follows.
std::string page_process_ended_line(PageProcessEnd reason, bool restarting);

// What the window shows once the budget is spent.
inline constexpr char kPageGaveUpMessage[] =
    "The dashboard stopped working several times in a row and was not loaded again.\n"
    "The study time saved so far is kept. Please close Korvel and start it again.";

}  // namespace korvel
