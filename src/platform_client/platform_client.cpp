#include "platform_client/platform_client.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/current_exception.h"
#include "platform_client/http_status.h"

namespace korvel {
namespace {

// Content-Type has to be given, since libcurl otherwise labels a POST body as form data.
std::vector<HttpHeader> device_headers(const DeviceInfo& device) {
  return {
      {"X-Device-ID", device.device_id}, {"X-Device-Type", device.device_type},
      {"X-Device-OS", device.os},        {"X-App-Version", device.app_version},
      {"X-Is-Zarn-App", "true"},         {"Content-Type", "application/json"},
  };
}

// Every request to the platform: the device headers and a compact body with sorted keys.
Result<HttpResponse> post_to_platform(const PlatformEndpoint& endpoint, std::string_view path,
                                      const DeviceInfo& device, const nlohmann::json& body) {
  // With the replace handler, invalid UTF-8 in a string is sent as U+FFFD; the default handler
  // would throw and the request would never go out.
  return http_post(endpoint.base_url + std::string(path), device_headers(device),
                   body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                   endpoint.http);
}

// Redirects count as failures too, since http_post() does not tell libcurl to follow them.
bool is_success(long status) {
  return status >= 200 && status <= 299;
}

nlohmann::json bulk_update_body(const DeviceInfo& device, const LocalTimeData& data) {
  // Made an array explicitly, so that a record without sessions sends [] and not null.
  nlohmann::json sessions = nlohmann::json::array();
  for (const TimeSession& session : data.sessions) {
    sessions.push_back(nlohmann::json{
        {"duration", session.duration},
        {"end_time", session.end_time ? nlohmann::json(*session.end_time) : nlohmann::json()},
        {"start_time", session.start_time},
    });
  }
  // The total is the record's own figure, not a sum over the sessions, whose open ones carry a
  // null end_time.
  return {
      {"device_id", device.device_id},
      {"last_sync", data.last_sync},
      {"sessions", std::move(sessions)},
      {"total_time", data.total_unsync_time},
  };
}

Status exchange_bulk_update(const PlatformEndpoint& endpoint, const DeviceInfo& device,
                            const LocalTimeData& data, const LineSink& out) {
  Result<HttpResponse> response =
      post_to_platform(endpoint, "/zarn/bulk-time-update", device, bulk_update_body(device, data));
  if (!response) {
    return response.failure();
  }
  // An accepted report is final; whatever the body holds, or fails to deliver, changes nothing.
  if (is_success(response->status)) {
    out(kBulkUpdateSucceeded);
    return {};
  }
  Result<std::string> body = response->full_body();
  if (!body) {
    return body.failure();
  }
  return failure(kBulkUpdateRefusedPrefix + http_status_text(response->status) + ": " +
                 body.value());
}

}  // namespace

bool send_bulk_time_update(const PlatformEndpoint& endpoint, const DeviceInfo& device,
                           const LocalTimeData& data, const LineSink& out) noexcept {
  try {
    out(kSyncingLinePrefix + std::to_string(data.total_unsync_time) + kSyncingLineSuffix);
    Status outcome = exchange_bulk_update(endpoint, device, data, out);
    if (!outcome) {
      out(kSyncFailedPrefix + outcome.error());
      return false;
    }
    return true;
  } catch (...) {
    print_current_exception(out, kSyncFailedPrefix);
    return false;
  }
}

Status send_heartbeat(const PlatformEndpoint& endpoint, const DeviceInfo& device,
                      std::uint64_t now_secs, const LineSink& out) {
  out(kSendingHeartbeatPrefix + device.device_id);
  const nlohmann::json body = {
      {"device_id", device.device_id},
      {"timestamp", now_secs * 1000},
  };
  Result<HttpResponse> response = post_to_platform(endpoint, "/zarn/heartbeat", device, body);
  if (!response) {
    return response.failure();
  }
  Result<std::string> text = response->full_body();
  if (!text) {
    return text.failure();
  }
  const std::string status = http_status_text(response->status);
  if (is_success(response->status)) {
    out(kHeartbeatSucceededPrefix + text.value());
    return {};
  }
  out(kHeartbeatRefusedLinePrefix + status + ": " + text.value());
  return failure(kHeartbeatRefusedError + status);
}

}  // namespace korvel
