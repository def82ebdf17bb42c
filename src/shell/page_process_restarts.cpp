/*
 * Decides by a sliding window of allowed restarts whether the page may load again, and words the
 * outcome for the log.
 */
#include "shell/page_process_restarts.h"

namespace korvel {

bool PageProcessRestarts::allow_restart(Clock::time_point now) {
  // Times are stored oldest first, so expired ones sit at the front. After restarts at 0, 10 and
  // 20 s, an end at 59 s is refused, but one at 60 s drops the first and is allowed.
  while (!recent_.empty() && now - recent_.front() >= kPeriod) {
    recent_.pop_front();
  }
  if (recent_.size() >= kMaxRestarts) {
    // A refusal is not recorded, so it never lengthens the wait.
    return false;
  }
  recent_.push_back(now);
  return true;
}

std::string page_process_ended_line(PageProcessEnd reason, bool restarting) {
  std::string line = "The page process ";
  switch (reason) {
    case PageProcessEnd::kCrashed:
      line += "crashed";
      break;
    case PageProcessEnd::kExceededMemoryLimit:
      line += "exceeded its memory limit";
      break;
    case PageProcessEnd::kTerminatedByShell:
      line += "was ended by the shell";
      break;
  }
  if (restarting) {
    return line + "; loading the dashboard again.";
  }
  return line + " again: " + std::to_string(PageProcessRestarts::kMaxRestarts) +
         " restarts within a minute are spent; the window shows a message instead.";
}

}  // namespace korvel
