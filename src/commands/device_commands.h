#pragma once

#include "commands/command_table.h"

namespace korvel {

// The device record, derived anew at every call; the shared state's copy is not touched.
CommandResult get_device_info_command(const CommandArguments& arguments, CommandContext& context);

// Always true; the arguments are required but not used.
CommandResult validate_device_command(const CommandArguments& arguments, CommandContext& context);

}  // namespace korvel
