#include "commands/sync_time_data.h"

#include "base/current_exception.h"
#include "platform_client/platform_client.h"

namespace korvel {

CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context) {
  // Set once the platform has the report: from then on a failure is one of the local reset,
  // never a failed sync, so that the page does not send the same time again.
  bool reported = false;
  try {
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
    reported = true;

    // The reset keeps the page's own device id; the folder is not created here, since a record
    // that was never saved has no folder to reset into.
    const LocalTimeData reset{data.device_id, {}, context.clock(), 0};
    if (auto saved = context.store.save(reset, CreateFolder::kNo); !saved) {
      return saved.failure();
    }
    return nlohmann::ordered_json(true);
  } catch (...) {
    // An exception is this command's failure, never the end of the worker thread.
    if (reported) {
      return failure("Failed to write time data: " + current_exception_text());
    }
    print_current_exception(context.out, "Failed to sync time data: ");
    return nlohmann::ordered_json(false);
  }
}

}  // namespace korvel
