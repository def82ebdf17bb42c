#include "commands/ordered_command_dispatcher.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "commands/command_table.h"

namespace korvel {

struct OrderedCommandDispatcher::Call {
  std::string name;
  JsonDocument arguments;
  CommandDispatcher::Completion done;
};

struct OrderedCommandDispatcher::Lane {
  std::mutex mutex;
  std::deque<Call> waiting;
  bool running = false;
};

OrderedCommandDispatcher::OrderedCommandDispatcher(std::shared_ptr<CommandDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)), lane_(std::make_shared<Lane>()) {}

bool OrderedCommandDispatcher::dispatch(std::string_view name, JsonDocument arguments,
                                        CommandDispatcher::Completion done) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr || command->order != CallOrder::kArrival) {
    return dispatcher_->dispatch(name, std::move(arguments), std::move(done));
  }
  Call call{std::string(name), std::move(arguments), std::move(done)};
  {
    std::lock_guard lock(lane_->mutex);
    if (lane_->running) {
      lane_->waiting.push_back(std::move(call));
      return true;
    }
    lane_->running = true;
  }
  start(dispatcher_, lane_, std::move(call));
  return true;
}

void OrderedCommandDispatcher::start(const std::shared_ptr<CommandDispatcher>& dispatcher,
                                     const std::shared_ptr<Lane>& lane, Call call) {
  dispatcher->dispatch(
      call.name, std::move(call.arguments),
      [dispatcher, lane, done = std::move(call.done)](Result<std::string> outcome) {
        done(std::move(outcome));
        std::optional<Call> next;
        {
          std::lock_guard lock(lane->mutex);
          if (lane->waiting.empty()) {
            lane->running = false;
          } else {
            next = std::move(lane->waiting.front());
            lane->waiting.pop_front();
          }
        }
        if (next) {
          start(dispatcher, lane, std::move(*next));
        }
      });
}

}  // namespace korvel
