// The writing half of time_data.h; time_data_reader.cpp reads.

#include "time_data.h"

namespace korvel {

// The ordered JSON type keeps keys as inserted, so their order here is their order in the file.
nlohmann::ordered_json local_time_data_to_ordered_json(const LocalTimeData& data) {
  nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
  for (const TimeSession& session : data.sessions) {
    // A session without an end time keeps its end_time key, with null as the value.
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
    // dump throws on text that is not valid UTF-8; the catch turns that into a failure, so no
    // altered text is returned.
    return local_time_data_to_ordered_json(data).dump(2);
  } catch (const nlohmann::json::exception& error) {
    return failure(error.what());
  }
}

}  // namespace korvel
