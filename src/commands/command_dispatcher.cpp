#include "commands/command_dispatcher.h"

#include <asio/post.hpp>
#include <exception>

#include "base/detached_thread.h"
#include "base/fault.h"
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

bool CommandDispatcher::dispatch(std::string_view name, std::string arguments_json,
                                 Completion done) {
  return post_call(
      name,
      [text = std::move(arguments_json)](const CommandSpec& command) -> Result<JsonDocument> {
        // A command without arguments ignores whatever the page sent.
        if (command.arguments.empty()) {
          return JsonDocument{nlohmann::json::object(), {}};
        }
        auto parsed = parse_json_document(text);
        if (!parsed) {
          return failure("invalid args for command `" + std::string(command.name) +
                         "`: " + parsed.error());
        }
        return parsed;
      },
      std::move(done));
}

bool CommandDispatcher::dispatch(std::string_view name, JsonDocument arguments, Completion done) {
  return post_call(
      name,
      [arguments = std::move(arguments)](const CommandSpec&) -> Result<JsonDocument> {
        return arguments;
      },
      std::move(done));
}

bool CommandDispatcher::post_call(std::string_view name, ArgumentReader read_arguments,
                                  Completion done) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr) {
    return false;
  }
  asio::post(*pool_, [command, context = context_, read_arguments = std::move(read_arguments),
                      done = std::move(done)] {
    done([&]() -> Result<std::string> {
      try {
        KORVEL_ASSIGN_OR_RETURN(JsonDocument arguments, read_arguments(*command));
        return run_command(*command, arguments, *context);
      } catch (const std::exception& error) {
        // Commands report failures as values; an exception here is a broken invariant.
        fault(std::string("command ") + std::string(command->name) + " threw: " + error.what());
      }
    }());
  });
  return true;
}

}  // namespace korvel
