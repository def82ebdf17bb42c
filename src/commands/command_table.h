#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "base/result.h"
#include "commands/command_arguments.h"
#include "commands/command_context.h"

namespace korvel {

// A command's result as it goes back to the page (null for no value), or its error text.
using CommandResult = Result<nlohmann::ordered_json>;
using CommandHandler = CommandResult (*)(const CommandArguments& arguments,
                                         CommandContext& context);

// Whether a command's calls may overlap, or must run one after another in the order the page
// made them (the commands that write the stored record, and its load, which reads what the
// writes received before it left).
enum class CallOrder { kAny, kArrival };

struct CommandSpec {
  std::string_view name;
  std::span<const ArgumentSpec> arguments;
  CommandHandler handler;
  CallOrder order = CallOrder::kAny;
};

// Every command the page may call, in matching order.
std::span<const CommandSpec> command_table();

// The command named exactly `name` (case matters), or null.
const CommandSpec* find_command(std::string_view name);

}  // namespace korvel
