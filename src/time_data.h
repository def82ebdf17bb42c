#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace korvel {

// One tracked study session. Times are seconds since the Unix epoch, durations seconds.
struct TimeSession {
  std::uint64_t start_time = 0;
  std::optional<std::uint64_t> end_time;  // absent while the session is still open
  std::uint64_t duration = 0;

  bool operator==(const TimeSession&) const = default;
};

// The local record of tracked time that has not been reported to the platform yet.
struct LocalTimeData {
  std::string device_id;
  std::vector<TimeSession> sessions;
  std::uint64_t last_sync = 0;
  std::uint64_t total_unsync_time = 0;

  bool operator==(const LocalTimeData&) const = default;
};

// Reads a record from JSON text (the stored file): one record, whitespace around it allowed,
// duplicate keys rejected. The failure text is the reader's description of the fault.
Result<LocalTimeData> local_time_data_from_text(std::string_view text);

// Reads a record from an already parsed value (a command argument). Duplicate keys must have
// been rejected by whoever parsed it.
Result<LocalTimeData> local_time_data_from_json(const nlohmann::json& value);

// The stored form: keys in declaration order, two-space indentation, no final newline.
// Fails only for text that is not UTF-8.
Result<std::string> local_time_data_to_file_text(const LocalTimeData& data);

// The compact form handed to the page.
nlohmann::ordered_json local_time_data_to_ordered_json(const LocalTimeData& data);

}  // namespace korvel
