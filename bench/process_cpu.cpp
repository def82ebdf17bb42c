#include "process_cpu.h"

#include <unistd.h>

#include <string>

#include "process_memory.h"

namespace korvel::bench {

std::optional<double> cpu_seconds(pid_t pid) {
  // User and system time are fields 14 and 15; the list starts at field 3.
  auto fields = stat_fields(pid);
  if (!fields || fields->size() < 13) {
    return std::nullopt;
  }
  const unsigned long long user_ticks = std::stoull((*fields)[11]);
  const unsigned long long system_ticks = std::stoull((*fields)[12]);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(user_ticks + system_ticks) / static_cast<double>(ticks_per_second);
}

}  // namespace korvel::bench
