#pragma once

#include <functional>
#include <string_view>

namespace korvel {

// Where background work prints its one-line reports. The sink adds the line break and writes
// each line whole, so lines of different threads never interleave.
using LineSink = std::function<void(std::string_view line)>;

// Standard output, flushed after every line.
LineSink stdout_sink();

}  // namespace korvel
