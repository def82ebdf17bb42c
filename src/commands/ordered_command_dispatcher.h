#pragma once

#include <memory>
#include <string_view>

#include "base/json_document.h"
#include "commands/command_dispatcher.h"

namespace korvel {

// Starts the calls of the commands that write the stored record (marked CallOrder::kArrival in
// the command table) one at a time, in the order they arrived; every other call goes to the
// dispatcher at once. The page hands over its last record without waiting for the answer to an
// earlier save when it is leaving, and that later record must be the one that stays; a removal
// must not be undone by a save the page sent before it.
class OrderedCommandDispatcher {
 public:
  explicit OrderedCommandDispatcher(std::shared_ptr<CommandDispatcher> dispatcher);

  // As CommandDispatcher::dispatch; may be called from any thread. A call in arrival order that
  // waits its turn is answered once the calls before it have been answered.
  bool dispatch(std::string_view name, JsonDocument arguments, CommandDispatcher::Completion done);

 private:
  struct Lane;
  struct Call;
  static void start(const std::shared_ptr<CommandDispatcher>& dispatcher,
                    const std::shared_ptr<Lane>& lane, Call call);

  std::shared_ptr<CommandDispatcher> dispatcher_;
  std::shared_ptr<Lane> lane_;
};

}  // namespace korvel
