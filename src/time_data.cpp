#include "time_data.h"

#include <limits>

namespace korvel {
namespace {

using nlohmann::json;
using Path = std::vector<std::string>;

constexpr char kRecordShape[] = "struct LocalTimeData";
constexpr char kSessionShape[] = "struct TimeSession";

// Names where in the record a fault lies, e.g. " at sessions[1].duration" ("[1][1][2]" in the
// array form).
std::string location(const Path& path) {
  if (path.empty()) {
    return {};
  }
  std::string text = " at ";
  for (std::size_t i = 0; i < path.size(); ++i) {
    bool index = !path[i].empty() && path[i].find_first_not_of("0123456789") == std::string::npos;
    if (index) {
      text += "[" + path[i] + "]";
    } else {
      text += (i > 0 ? "." : "") + path[i];
    }
  }
  return text;
}

Failure invalid_type(const json& value, const std::string& expected, const Path& path) {
  return failure("invalid type: " + describe_json_value(value) + ", expected " + expected +
                 location(path));
}

Path child(Path path, std::string name) {
  path.push_back(std::move(name));
  return path;
}

Result<std::uint64_t> read_u64(const json& value, const Path& path) {
  switch (value.type()) {
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_integer: {
      auto number = value.get<std::int64_t>();
      if (number >= 0) {
        return static_cast<std::uint64_t>(number);
      }
      return failure("invalid value: " + describe_json_value(value) + ", expected u64" +
                     location(path));
    }
    default:
      // Fractions, exponents and integers beyond 64 bits all arrive here as floating point.
      return invalid_type(value, "u64", path);
  }
}

Result<std::optional<std::uint64_t>> read_optional_u64(const json& value, const Path& path) {
  if (value.is_null()) {
    return std::optional<std::uint64_t>();
  }
  auto number = read_u64(value, path);
  if (!number) {
    return number.failure();
  }
  return std::optional<std::uint64_t>(*number);
}

Result<std::string> read_string(const json& value, const Path& path) {
  if (!value.is_string()) {
    return invalid_type(value, "a string", path);
  }
  return value.get<std::string>();
}

// The fields of one record kind, looked up by key in the object form or by position in the
// array form. An absent optional field reads as null.
class FieldSource {
 public:
  // `path` leads from the document's root to `value`, by member key or array index.
  static Result<FieldSource> open(const JsonDocument& document, const json& value, const Path& path,
                                  const std::string& shape, std::size_t field_count) {
    if (value.is_array()) {
      if (value.size() != field_count) {
        return failure("invalid length " + std::to_string(value.size()) + ", expected " + shape +
                       " with " + std::to_string(field_count) + " elements" + location(path));
      }
    } else if (value.is_object()) {
      if (auto duplicate = document.duplicate_in(path)) {
        return failure("duplicate field `" + *duplicate + "`" + location(path));
      }
    } else {
      return invalid_type(value, shape, path);
    }
    return FieldSource(value, path);
  }

  // REQUIRES: `position` is the field's place in declaration order.
  Result<const json*> required(const char* key, std::size_t position) const {
    if (value_.is_array()) {
      return &value_[position];
    }
    auto found = value_.find(key);
    if (found == value_.end()) {
      return failure(std::string("missing field `") + key + "`" + location(path_));
    }
    return &*found;
  }

  Result<std::uint64_t> u64(const char* key, std::size_t position) const {
    KORVEL_ASSIGN_OR_RETURN(const json* value, required(key, position));
    return read_u64(*value, path_of(key, position));
  }

  Result<std::string> text(const char* key, std::size_t position) const {
    KORVEL_ASSIGN_OR_RETURN(const json* value, required(key, position));
    return read_string(*value, path_of(key, position));
  }

  // An absent key reads like null.
  Result<std::optional<std::uint64_t>> optional_u64(const char* key, std::size_t position) const {
    if (value_.is_array()) {
      return read_optional_u64(value_[position], path_of(key, position));
    }
    auto found = value_.find(key);
    if (found == value_.end()) {
      return std::optional<std::uint64_t>();
    }
    return read_optional_u64(*found, path_of(key, position));
  }

  Path path_of(const char* key, std::size_t position) const {
    return child(path_, value_.is_array() ? std::to_string(position) : key);
  }

 private:
  FieldSource(const json& value, Path path) : value_(value), path_(std::move(path)) {}

  const json& value_;
  Path path_;
};

Result<TimeSession> read_session(const JsonDocument& document, const json& value,
                                 const Path& path) {
  KORVEL_ASSIGN_OR_RETURN(FieldSource source,
                          FieldSource::open(document, value, path, kSessionShape, 3));
  TimeSession session;
  KORVEL_ASSIGN_OR_RETURN(session.start_time, source.u64("start_time", 0));
  KORVEL_ASSIGN_OR_RETURN(session.end_time, source.optional_u64("end_time", 1));
  KORVEL_ASSIGN_OR_RETURN(session.duration, source.u64("duration", 2));
  return session;
}

Result<std::vector<TimeSession>> read_sessions(const JsonDocument& document, const json& value,
                                               const Path& path) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence", path);
  }
  std::vector<TimeSession> sessions;
  sessions.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    KORVEL_ASSIGN_OR_RETURN(TimeSession session,
                            read_session(document, value[i], child(path, std::to_string(i))));
    sessions.push_back(session);
  }
  return sessions;
}

}  // namespace

Result<LocalTimeData> local_time_data_from_document(const JsonDocument& document) {
  KORVEL_ASSIGN_OR_RETURN(FieldSource source,
                          FieldSource::open(document, document.value, {}, kRecordShape, 4));
  LocalTimeData data;
  KORVEL_ASSIGN_OR_RETURN(data.device_id, source.text("device_id", 0));
  KORVEL_ASSIGN_OR_RETURN(const json* sessions, source.required("sessions", 1));
  KORVEL_ASSIGN_OR_RETURN(data.sessions,
                          read_sessions(document, *sessions, source.path_of("sessions", 1)));
  KORVEL_ASSIGN_OR_RETURN(data.last_sync, source.u64("last_sync", 2));
  KORVEL_ASSIGN_OR_RETURN(data.total_unsync_time, source.u64("total_unsync_time", 3));
  return data;
}

Result<LocalTimeData> local_time_data_from_text(std::string_view text) {
  KORVEL_ASSIGN_OR_RETURN(JsonDocument document, parse_json_document(text));
  return local_time_data_from_document(document);
}

nlohmann::ordered_json local_time_data_to_ordered_json(const LocalTimeData& data) {
  nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
  for (const TimeSession& session : data.sessions) {
    sessions.push_back({
        {"start_time", session.start_time},
        {"end_time", session.end_time ? nlohmann::ordered_json(*session.end_time) : nullptr},
        {"duration", session.duration},
    });
  }
  return {
      {"device_id", data.device_id},
      {"sessions", std::move(sessions)},
      {"last_sync", data.last_sync},
      {"total_unsync_time", data.total_unsync_time},
  };
}

Result<std::string> local_time_data_to_file_text(const LocalTimeData& data) {
  try {
    return local_time_data_to_ordered_json(data).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return failure(error.what());
  }
}

}  // namespace korvel
