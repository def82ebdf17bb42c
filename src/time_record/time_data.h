#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_document.h"
#include "base/result.h"

namespace korvel {

// Who a stored entry is for the length of a run, shared by the page and the native side: the
// page names each session it tracks, the native side each entry it reads from the file. An entry
// that two merged into holds both, each with the seconds it brought.
struct SessionPiece {
  std::string id;
  std::uint64_t seconds = 0;

  bool operator==(const SessionPiece&) const = default;
};

// One tracked study session. Times are seconds since the Unix epoch, durations seconds.
struct TimeSession {
  std::uint64_t start_time = 0;
  std::optional<std::uint64_t> end_time;  // absent while the session is still open
  std::uint64_t duration = 0;
  // Carried in the bridge form only, never written to the file; empty when not known.
  std::vector<SessionPiece> pieces = {};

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

// Reads a record from parsed JSON (a command argument): an object with these keys, none of
// them twice (other keys are ignored, repeated or not), or an array of the field values in
// declaration order. Every number must be a non-negative integer that fits in 64 bits. The
// failure text describes the fault and names the expected shape.
Result<LocalTimeData> local_time_data_from_document(const JsonDocument& document);

// The same rules for JSON text (the stored file): one record, whitespace around it allowed.
// Time and memory grow in proportion to the text, whatever it holds: values under keys the
// record does not have are never built. The parser still reads them: a syntax fault there, or a
// number beyond what a double holds (1e400, an integer of some 310 digits), makes the whole
// record unreadable, as does a raw NUL byte anywhere.
Result<LocalTimeData> local_time_data_from_text(std::string_view text);

// The stored form: keys in declaration order, two-space indentation, no final newline.
// Fails only for text that is not UTF-8.
Result<std::string> local_time_data_to_file_text(const LocalTimeData& data);

// The compact form handed to the page, with each entry's pieces under "pieces" as [id, seconds]
// pairs where it has any.
nlohmann::ordered_json local_time_data_to_ordered_json(const LocalTimeData& data);

// Reads the "pieces" of each session of a record's bridge form (`document`, which
// local_time_data_from_document read as `data`) into `data`. A session without the key keeps
// none. The failure text names the first piece that is not an [id text, seconds] pair.
Status read_session_pieces(const JsonDocument& document, LocalTimeData& data);

// `data` as the file holds it: no pieces.
LocalTimeData without_pieces(LocalTimeData data);

}  // namespace korvel
