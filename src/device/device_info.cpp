/*
 * Writes a DeviceInfo as JSON for machines and as one labelled line for diagnostics; both escape
 * strings through the JSON library.
 */
#include "device/device_info.h"

#include <nlohmann/json.hpp>

namespace korvel {

nlohmann::ordered_json device_info_to_ordered_json(const DeviceInfo& info) {
  // ordered_json keeps this order; plain json would sort app_version first.
  return {
      {"device_id", info.device_id},
      {"device_type", info.device_type},
      {"os", info.os},
      {"app_version", info.app_version},
  };
}

std::string device_info_to_json(const DeviceInfo& info) {
  // -1 means no line breaks, false leaves non-ASCII text unescaped, and replace keeps bad UTF-8
  // from throwing.
  return device_info_to_ordered_json(info).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

std::string device_info_debug_string(const DeviceInfo& info) {
  const auto quoted = [](const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "DeviceInfo { device_id: " + quoted(info.device_id) +
         ", device_type: " + quoted(info.device_type) + ", os: " + quoted(info.os) +
         ", app_version: " + quoted(info.app_version) + " }";
}

}  // namespace korvel
