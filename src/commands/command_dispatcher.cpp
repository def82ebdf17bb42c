#include "commands/command_dispatcher.h"

#include <asio/post.hpp>
#include <exception>
#include <string>

#include "base/current_exception.h"
#include "base/detached_thread.h"
#include "commands/command_table.h"

namespace korvel {
namespace {

Result<std::string> run_command(const CommandSpec& command, const JsonDocument& arguments,
                                CommandContext& context) {
  KORVEL_ASSIGN_OR_RETURN(CommandArguments checked,
                          CommandArguments::read(command.name, command.arguments, arguments));
  KORVEL_ASSIGN_OR_RETURN(nlohmann::ordered_json result, command.handler(checked, context));
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<CommandContext> context,
                                     std::size_t worker_count)
    : context_(std::move(context)), pool_(std::make_unique<asio::thread_pool>(worker_count)) {}

CommandDispatcher::~CommandDispatcher() {
  // The pool's own destructor waits for its threads, so that wait moves to a thread nobody
  // waits for; it frees the pool once the last call has ended.
  start_detached_thread(
      "command pool release",
      [pool = std::shared_ptr<asio::thread_pool>(std::move(pool_))] { pool->join(); });
}

bool CommandDispatcher::dispatch(std::string_view name, JsonDocument arguments, Completion done) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr) {
    return false;
  }
  asio::post(*pool_, [command, context = context_, arguments = std::move(arguments),
                      done = std::move(done)] {
    done([&]() -> Result<std::string> {
      try {
        return run_command(*command, arguments, *context);
      } catch (...) {
        // Commands report their failures as values; whatever a library threw past them is a
        // fault of this call alone, and the page's message must never end the program.
        const std::string line = "command `" + std::string(command->name) +
                                 "` failed unexpectedly: " + current_exception_text();
        try {
          context->out(line);
        } catch (...) {
          // Nowhere left to report it; the page still hears of it.
        }
        return failure(line);
      }
    }());
  });
  return true;
}

}  // namespace korvel
