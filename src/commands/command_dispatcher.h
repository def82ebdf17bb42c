#pragma once

#include <asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <string_view>

#include "base/json_document.h"
#include "base/result.h"
#include "commands/command_context.h"

namespace korvel {

// Runs the page's command calls as tasks on a pool of worker threads.
class CommandDispatcher {
 public:
  // Called exactly once per accepted call, on a worker thread, with the result as JSON text or
  // the rejection text.
  using Completion = std::function<void(Result<std::string> reply)>;

  explicit CommandDispatcher(std::shared_ptr<CommandContext> context, std::size_t worker_count = 4);
  // Does not wait for the calls in flight: a sync may wait on a silent server for as long as its
  // time limit allows, and the program's exit must not. They finish on their own (their answers
  // go to the completions as usual) or end with the process; a write cut off that way leaves
  // the old file whole.
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // Starts the command `name` with the page's argument object, as read_command_call() gives it,
  // and returns at once. Returns false, and never calls `done`, when no command has that name:
  // the caller answers with its own not-found error. An exception that escapes the command is
  // printed as one line and becomes the call's rejection.
  bool dispatch(std::string_view name, JsonDocument arguments, Completion done);

 private:
  std::shared_ptr<CommandContext> context_;
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace korvel
