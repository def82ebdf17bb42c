#pragma once

#include <memory>
#include <string_view>

#include "base/json_document.h"
#include "commands/command_dispatcher.h"
#include "time_record/record_write_lane.h"

namespace korvel {

// Runs the page's command calls. The calls that write or load the stored record (marked
// CallOrder::kArrival in the command table) run one at a time in the record's write lane, in the
// order the calls were received; every other call runs at once. The page hands over its last
// record without waiting for the answer to an earlier save when it is leaving, and that later
// record must be the one that stays; a removal must not be undone by a save sent before it.
class OrderedCommandDispatcher {
 public:
  // The record writes get a worker of their own: a sync waits in its worker for its acceptance
  // to run in the lane, and the writes ahead of it must never wait for such a worker.
  explicit OrderedCommandDispatcher(std::shared_ptr<CommandContext> context,
                                    std::size_t worker_count = 4);

  // Takes the call's place in the write order at the moment it is received, before its text
  // is read; a place that is dropped without a dispatch is passed over. Any thread.
  RecordWriteLane::Place receive();

  // As CommandDispatcher::dispatch, for a call received at `place`; may be called from any
  // thread. A record write is answered once the writes before it have been answered; any other
  // call, and a name that no command has, gives `place` up at once.
  bool dispatch(const RecordWriteLane::Place& place, std::string_view name, JsonDocument arguments,
                CommandDispatcher::Completion done);

  // The same for a call received now.
  bool dispatch(std::string_view name, JsonDocument arguments, CommandDispatcher::Completion done);

 private:
  std::shared_ptr<CommandContext> context_;
  std::shared_ptr<CommandDispatcher> any_order_;
  std::shared_ptr<CommandDispatcher> record_writes_;
};

}  // namespace korvel
