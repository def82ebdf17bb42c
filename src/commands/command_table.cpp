#include "commands/command_table.h"

#include <algorithm>

#include "commands/device_commands.h"
#include "commands/sync_time_data.h"
#include "commands/time_data_commands.h"

namespace korvel {
namespace {

constexpr ArgumentSpec kValidateDeviceArguments[] = {
    {"deviceId", ArgumentType::kString},
    {"userToken", ArgumentType::kString},
    {"drupalUrl", ArgumentType::kString},
};
constexpr ArgumentSpec kTimeDataArgument[] = {{"timeData", ArgumentType::kLocalTimeData}};

constexpr std::span<const ArgumentSpec> kNone;

// Adding a command is one row here.
constexpr CommandSpec kCommands[] = {
    {"get_device_info", kNone, get_device_info_command},
    {"validate_device", kValidateDeviceArguments, validate_device_command},
    {"get_time_tracking_status", kNone, get_time_tracking_status_command},
    {"save_local_time_data", kTimeDataArgument, save_local_time_data_command, CallOrder::kArrival},
    // A load takes its turn after the writes received before it: a dashboard that comes back from
    // a platform page reads what the page that left stored, never the record before its last save.
    {"load_local_time_data", kNone, load_local_time_data_command, CallOrder::kArrival},
    {"sync_time_data", kTimeDataArgument, sync_time_data_command},
    {"clear_app_cache", kNone, clear_app_cache_command},
    {"clear_local_storage", kNone, clear_local_storage_command, CallOrder::kArrival},
};

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
  auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                            [&](const CommandSpec& command) { return command.name == name; });
  return found == std::end(kCommands) ? nullptr : &*found;
}

}  // namespace korvel
