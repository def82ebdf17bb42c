#include "commands/sync_time_data.h"

#include "platform_client.h"

namespace korvel {

CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context) {
  const LocalTimeData& data = arguments.time_data("timeData");
  const PlatformEndpoint endpoint{context.state->base_url, context.http};
  const std::optional<DeviceInfo> device = context.state->device_info.copy();
  if (!device) {
    return failure("No device info available");
  }

  const bool nothing_to_report = data.total_unsync_time == 0 && data.sessions.empty();
  if (!nothing_to_report && !send_bulk_time_update(endpoint, *device, data, context.out)) {
    return nlohmann::ordered_json(false);
  }

  // The reset keeps the page's own device id; the folder is not created here, since a record
  // that was never saved has no folder to reset into.
  const LocalTimeData reset{data.device_id, {}, context.clock(), 0};
  if (auto saved = context.store.save(reset, CreateFolder::kNo); !saved) {
    return saved.failure();
  }
  return nlohmann::ordered_json(true);
}

}  // namespace korvel
