#include "commands/exit_wait.h"

#include <algorithm>
#include <string>

#include "time_record/time_store.h"

namespace korvel {

bool wait_for_writes_and_sent_syncs(CommandContext& context, std::chrono::milliseconds limit,
                                    const LineSink& out) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // An answer that arrives stores its acceptance in the record's lane, so the syncs come first
  // and the lane is waited for with what is left of the time.
  const bool answered = context.syncs_in_flight.wait_until_none(deadline);
  if (!answered) {
    out("A sync was still waiting for the platform's answer after " +
        std::to_string(limit.count()) +
        " ms; the program ends without it, and its seconds are reported again at the next start.");
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const bool written =
      context.record_lane.wait_until_idle(std::max(left, std::chrono::milliseconds(0)));
  if (!written) {
    out("A write of " + std::string(kTimeDataFileName) + " was still unfinished after " +
        std::to_string(limit.count()) + " ms; the program ends without it.");
  }
  return answered && written;
}

}  // namespace korvel
