#include "time_record/open_sessions.h"

#include <limits>

namespace korvel {

std::size_t close_open_sessions(LocalTimeData& record) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::size_t closed = 0;
  for (TimeSession& session : record.sessions) {
    if (!session.end_time) {
      session.end_time = session.duration > kMax - session.start_time
                             ? kMax
                             : session.start_time + session.duration;
      ++closed;
    }
  }
  return closed;
}

}  // namespace korvel
