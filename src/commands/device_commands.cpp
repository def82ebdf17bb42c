/*
 * Handlers for the device calls; the dispatcher has checked the arguments already, so
 * validate_device_command need not read them.
 */
#include "commands/device_commands.h"

namespace korvel {

CommandResult get_device_info_command(const CommandArguments&, CommandContext& context) {
  return device_info_to_ordered_json(get_device_info(context.device_sources));
}

CommandResult validate_device_command(const CommandArguments&, CommandContext&) {
  return nlohmann::ordered_json(true);
}

}  // namespace korvel
