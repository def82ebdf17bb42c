/*
 * Routes each call to one of two dispatchers that share one context. A call first reserves a place
 * in the record's write lane; the command table then decides whether it fills that place or gives
 * it up and goes straight to the general pool.
 */
#include "commands/ordered_command_dispatcher.h"

#include <string>

#include "commands/command_table.h"

namespace korvel {

OrderedCommandDispatcher::OrderedCommandDispatcher(std::shared_ptr<CommandContext> context,
                                                   std::size_t worker_count)
    : context_(context),
      any_order_(std::make_shared<CommandDispatcher>(context, worker_count)),
      record_writes_(std::make_shared<CommandDispatcher>(context, 1)) {}

RecordWriteLane::Place OrderedCommandDispatcher::receive() {
  return context_->record_lane.reserve();
}

bool OrderedCommandDispatcher::dispatch(const RecordWriteLane::Place& place, std::string_view name,
                                        JsonDocument arguments,
                                        CommandDispatcher::Completion done) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr || command->order != CallOrder::kArrival) {
    // No record write: the writes behind this place need not wait for it.
    place.give_up();
    return any_order_->dispatch(name, std::move(arguments), std::move(done));
  }
  // The name is copied because the task may run after the caller's text is gone, and the shared
  // pointer keeps the write dispatcher alive until then.
  place.fill([writes = record_writes_, name = std::string(name), arguments = std::move(arguments),
              done = std::move(done)](RecordWriteLane::Finished finished) mutable {
    // The result can be ignored, since the name was found in the table above. Calling `finished`
    // after `done` keeps the lane's next task from starting before this call is answered.
    writes->dispatch(name, std::move(arguments),
                     [done = std::move(done), finished = std::move(finished)](auto outcome) {
                       done(std::move(outcome));
                       finished();
                     });
  });
  return true;
}

bool OrderedCommandDispatcher::dispatch(std::string_view name, JsonDocument arguments,
                                        CommandDispatcher::Completion done) {
  return dispatch(receive(), name, std::move(arguments), std::move(done));
}

}  // namespace korvel
