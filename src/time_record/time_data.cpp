// The writing half of time_data.h; time_data_reader.cpp reads.

#include "time_record/time_data.h"

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;

// Members are placed directly in declaration order: a record may hold a great many sessions,
// and the library's general object building looks each key up before adding it.
Json session_to_ordered_json(const TimeSession& session) {
  Json::object_t members;
  members.reserve(3);
  members.emplace_back("start_time", session.start_time);
  members.emplace_back("end_time", session.end_time ? Json(*session.end_time) : Json());
  members.emplace_back("duration", session.duration);
  return Json(std::move(members));
}

}  // namespace

Json local_time_data_to_ordered_json(const LocalTimeData& data) {
  Json::array_t sessions;
  sessions.reserve(data.sessions.size());
  for (const TimeSession& session : data.sessions) {
    sessions.push_back(session_to_ordered_json(session));
  }
  Json::object_t members;
  members.reserve(4);
  members.emplace_back("device_id", data.device_id);
  members.emplace_back("sessions", std::move(sessions));
  members.emplace_back("last_sync", data.last_sync);
  members.emplace_back("total_unsync_time", data.total_unsync_time);
  return Json(std::move(members));
}

Result<std::string> local_time_data_to_file_text(const LocalTimeData& data) {
  try {
    return local_time_data_to_ordered_json(data).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return failure(error.what());
  }
}

}  // namespace korvel
