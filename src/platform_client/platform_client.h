#pragma once

#include <cstdint>
#include <string>

#include "base/output.h"
#include "base/result.h"
#include "device/device_info.h"
#include "platform_client/http_client.h"
#include "time_record/time_data.h"

namespace korvel {

// Where the platform's server is and how long a request to it may take.
struct PlatformEndpoint {
  std::string base_url;  // scheme and host, no trailing slash
  HttpSettings http;
};

// The start of the line printed when a sync fails, followed by its cause.
inline constexpr char kSyncFailedPrefix[] = "Failed to sync time data: ";
// The lines printed on the way: a sync's start ("Syncing <n> seconds of time data"), its
// acceptance, and a refusal's failure ("... <status>: <body>").
inline constexpr char kSyncingLinePrefix[] = "Syncing ";
inline constexpr char kSyncingLineSuffix[] = " seconds of time data";
inline constexpr char kBulkUpdateSucceeded[] = "Bulk time update successful";
inline constexpr char kBulkUpdateRefusedPrefix[] = "Bulk update failed with status ";
// A heartbeat's lines: its start (the device identifier follows), its acceptance (the answer's
// body follows), its refusal ("... <status>: <body>"); and the failure it returns (the status
// follows).
inline constexpr char kSendingHeartbeatPrefix[] = "Sending heartbeat for device: ";
inline constexpr char kHeartbeatSucceededPrefix[] = "Heartbeat successful: ";
inline constexpr char kHeartbeatRefusedLinePrefix[] = "Heartbeat failed with status ";
inline constexpr char kHeartbeatRefusedError[] = "Heartbeat failed with status: ";

// Reports the record's sessions to the platform in one bulk time update and prints the outcome.
// Returns true when the server accepted the report (status 200 to 299). The device's own
// identifier is sent, never the record's. Never throws: an exception on the way is printed as
// a failed sync.
bool send_bulk_time_update(const PlatformEndpoint& endpoint, const DeviceInfo& device,
                           const LocalTimeData& data, const LineSink& out) noexcept;

// Sends one heartbeat stamped `now_secs` (sent in milliseconds) and prints its outcome. The
// caller reports the failure text.
Status send_heartbeat(const PlatformEndpoint& endpoint, const DeviceInfo& device,
                      std::uint64_t now_secs, const LineSink& out);

}  // namespace korvel
