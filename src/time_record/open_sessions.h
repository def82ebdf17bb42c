#pragma once

#include <cstddef>

#include "time_record/time_data.h"

namespace korvel {

// Closes every open session of `record` (no `end_time`) where its seconds run out: start plus
// duration. A record read at the start of a run holds no session of this run, so an open one was
// left by a run that ended without closing it (a kill, a power cut); left open, it would be sent
// as open and mistaken for a session still running. Yields how many it closed.
std::size_t close_open_sessions(LocalTimeData& record);

}  // namespace korvel
