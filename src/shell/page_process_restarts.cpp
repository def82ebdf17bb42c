/*
 * Keeps the times of recent restarts and derives from their number both the next delay and the
 * refusal once the budget is spent. The printed line is built from that result alone, so the delay
 * must be asked for first.
 */
#include "shell/page_process_restarts.h"

namespace korvel {

std::optional<std::chrono::milliseconds> PageProcessRestarts::spend_restart(Clock::time_point now) {
  // The oldest time is in front, so trimming stops at the first one still within the period. One
  // exactly `period` old no longer counts.
  while (!recent_.empty() && now - recent_.front() >= policy_.period) {
    recent_.pop_front();
  }
  if (recent_.size() >= policy_.max_restarts) {
    return std::nullopt;
  }
  // The size is read before this restart is added: by default the delays run 2, 4, 8, 16, 32 and
  // 64 seconds.
  const std::chrono::milliseconds delay = policy_.first_delay * (1LL << recent_.size());
  recent_.push_back(now);
  return delay;
}

namespace {

// "2 s", "1.5 s": the delay as the line says it.
std::string seconds_text(std::chrono::milliseconds delay) {
  const auto whole = delay.count() / 1000;
  // Cut, not rounded: 1590 ms reads "1.5 s".
  const auto tenths = (delay.count() % 1000) / 100;
  return std::to_string(whole) + (tenths != 0 ? "." + std::to_string(tenths) : "") + " s";
}

// "10 minutes", "1 minute", "30 seconds".
std::string period_text(std::chrono::seconds period) {
  if (period.count() % 60 != 0) {
    return std::to_string(period.count()) + " seconds";
  }
  const auto minutes = period.count() / 60;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

std::string page_process_ended_line(PageProcessEnd reason,
                                    std::optional<std::chrono::milliseconds> restart_delay,
                                    const PageRestartPolicy& policy) {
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
  if (restart_delay) {
    return line + "; loading the dashboard again in " + seconds_text(*restart_delay) + ".";
  }
  return line + " again: " + std::to_string(policy.max_restarts) + " restarts within " +
         period_text(policy.period) + " are spent; the window shows a message instead.";
}

}  // namespace korvel
