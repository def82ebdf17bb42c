#pragma once

#include <sys/types.h>

#include <optional>

namespace korvel::bench {

// The CPU time a process has used so far, user plus system, over all its threads, in seconds,
// from /proc/<pid>/stat. It advances in clock ticks (usually 10 ms). None once the process is
// gone.
std::optional<double> cpu_seconds(pid_t pid);

}  // namespace korvel::bench
