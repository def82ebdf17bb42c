#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvel {

// The version this installation reports, to the platform and to the page alike.
inline constexpr char kReportedAppVersion[] = "1.0.0";

// What the program tells the platform about this installation.
struct DeviceInfo {
  std::string device_id;
  std::string device_type;
  std::string os;
  std::string app_version;

  bool operator==(const DeviceInfo&) const = default;
};

// The JSON object, keys in declaration order.
nlohmann::ordered_json device_info_to_ordered_json(const DeviceInfo& info);

// The same object written compactly. Bytes that are not UTF-8 become U+FFFD.
std::string device_info_to_json(const DeviceInfo& info);

// `DeviceInfo { device_id: "...", device_type: "...", os: "...", app_version: "..." }` with the
// values escaped as in the JSON form; used by the start-up's diagnostic line.
std::string device_info_debug_string(const DeviceInfo& info);

}  // namespace korvel
