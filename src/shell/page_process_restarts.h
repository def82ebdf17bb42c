#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace korvel {

// Why the web view's page process went.
enum class PageProcessEnd { kCrashed, kExceededMemoryLimit, kTerminatedByShell };

// How the page is brought back after its process died: after a delay that doubles with every
// restart still within the period, at most `max_restarts` within any `period`. A spike of memory
// pressure that ends the page process again and again is outlasted instead of spending the
// budget within a second; a page that dies at every start still ends in a message.
struct PageRestartPolicy {
  std::chrono::milliseconds first_delay{2000};
  std::size_t max_restarts = 6;
  std::chrono::seconds period{600};
};

// What the shell does when the page process has gone: the learner's window stays, and the packed
// dashboard is loaded again, with its scripts and bridge as at start-up, so that tracking goes
// on. A page that dies again and again (a fault at every start, a machine out of memory) would
// make that a loop that never ends, so the restarts have a budget: past it the window shows a
// plain message instead.
class PageProcessRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PageProcessRestarts(PageRestartPolicy policy = {}) : policy_(policy) {}

  // Counts a restart against the budget for a page process that ended at `now`: how long to
  // wait before loading the page again, or nothing once the budget is spent.
  std::optional<std::chrono::milliseconds> spend_restart(Clock::time_point now);

  const PageRestartPolicy& policy() const { return policy_; }

 private:
  PageRestartPolicy policy_;
  std::deque<Clock::time_point> recent_;
};

// The line the shell prints when the page process has gone, with its reason and what follows:
// the restart's delay, or (without one) that the budget of `policy` is spent.
std::string page_process_ended_line(PageProcessEnd reason,
                                    std::optional<std::chrono::milliseconds> restart_delay,
                                    const PageRestartPolicy& policy);

// What the window shows once the budget is spent.
inline constexpr char kPageGaveUpMessage[] =
    "The dashboard stopped working several times in a row and was not loaded again.\n"
    "The study time saved so far is kept. Please close Korvel and start it again.";
// Its colour: the page's own text colour, readable on the window's dark ground.
inline constexpr char kPageGaveUpMessageColour[] = "#ffffff";

}  // namespace korvel
