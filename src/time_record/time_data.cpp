// The writing half of time_data.h; time_data_reader.cpp reads.

#include "time_record/time_data.h"

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;

// Selects whether pieces are written: kBridge adds them to a session that has any, kFile leaves
// them out. The other members are the same in both forms.
enum class Form { kFile, kBridge };

// Members are placed directly in declaration order: a record may hold a great many sessions,
// and the library's general object building looks each key up before adding it.
Json session_to_ordered_json(const TimeSession& session, Form form) {
  Json::object_t members;
  members.reserve(4);
  members.emplace_back("start_time", session.start_time);
  // An open session still gets the key, with null as its value, and the reader takes null back as
  // an absent end time.
  members.emplace_back("end_time", session.end_time ? Json(*session.end_time) : Json());
  members.emplace_back("duration", session.duration);
  if (form == Form::kBridge && !session.pieces.empty()) {
    Json::array_t pieces;
    pieces.reserve(session.pieces.size());
    for (const SessionPiece& piece : session.pieces) {
      pieces.push_back(Json::array({piece.id, piece.seconds}));
    }
    members.emplace_back("pieces", std::move(pieces));
  }
  return Json(std::move(members));
}

Json to_ordered_json(const LocalTimeData& data, Form form) {
  Json::array_t sessions;
  sessions.reserve(data.sessions.size());
  for (const TimeSession& session : data.sessions) {
    sessions.push_back(session_to_ordered_json(session, form));
  }
  Json::object_t members;
  members.reserve(4);
  members.emplace_back("device_id", data.device_id);
  members.emplace_back("sessions", std::move(sessions));
  members.emplace_back("last_sync", data.last_sync);
  members.emplace_back("total_unsync_time", data.total_unsync_time);
  return Json(std::move(members));
}

// One [id, seconds] pair, or nothing when `value` is not one.
std::optional<SessionPiece> piece_from_json(const nlohmann::json& value) {
  // The order of the checks matters, since the elements are looked at only once the size is known
  // to be 2. ["a", 90] gives a piece, while ["a", -1], ["a", 1.5] and ["a"] give nothing.
  if (!value.is_array() || value.size() != 2 || !value[0].is_string() ||
      !value[1].is_number_unsigned()) {
    return std::nullopt;
  }
  return SessionPiece{value[0].get<std::string>(), value[1].get<std::uint64_t>()};
}

}  // namespace

Json local_time_data_to_ordered_json(const LocalTimeData& data) {
  return to_ordered_json(data, Form::kBridge);
}

Status read_session_pieces(const JsonDocument& document, LocalTimeData& data) {
  const nlohmann::json& root = document.value;
  // Indexing a const JSON object with a missing key is undefined in this library, so contains
  // comes before each lookup.
  if (!root.is_object() || !root.contains("sessions") || !root["sessions"].is_array()) {
    return {};  // the array form carries no pieces
  }
  const nlohmann::json& sessions = root["sessions"];
  // Sessions are matched by position: the reader appends one TimeSession per element in document
  // order, so element i belongs to data.sessions[i]. The second bound keeps the index inside
  // `data` if the two lengths differ.
  for (std::size_t i = 0; i < sessions.size() && i < data.sessions.size(); ++i) {
    const nlohmann::json& session = sessions[i];
    if (!session.is_object() || !session.contains("pieces")) {
      continue;
    }
    const nlohmann::json& pieces = session["pieces"];
    const std::string where = " at sessions[" + std::to_string(i) + "].pieces";
    if (!pieces.is_array()) {
      return failure("invalid type: expected a list of [id, seconds] pairs" + where);
    }
    // Pieces are appended to what the session holds, so `data` should arrive without any, as the
    // reader leaves it. After a failure, the pieces read up to then remain in `data`.
    std::vector<SessionPiece>& read = data.sessions[i].pieces;
    read.reserve(pieces.size());
    for (const nlohmann::json& value : pieces) {
      std::optional<SessionPiece> piece = piece_from_json(value);
      if (!piece) {
        return failure("invalid value: expected an [id, seconds] pair" + where);
      }
      read.push_back(std::move(*piece));
    }
  }
  return {};
}

// Works on its own copy, so a caller that passes an lvalue keeps its pieces.
LocalTimeData without_pieces(LocalTimeData data) {
  for (TimeSession& session : data.sessions) {
    session.pieces.clear();
  }
  return data;
}

Result<std::string> local_time_data_to_file_text(const LocalTimeData& data) {
  // dump throws on a string that is not valid UTF-8, and the catch turns that into a failure. In
  // the file form device_id is the one free text that can cause it.
  try {
    return to_ordered_json(data, Form::kFile).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return failure(error.what());
  }
}

}  // namespace korvel
