#include "process_cpu.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace korvel::bench {

std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) {
    return std::nullopt;
  }
  // The name in parentheses may hold spaces and parentheses; the fields after it do not. The
  // first of them is the state (field 3); user and system time are fields 14 and 15.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream rest(line.substr(name_end + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) {
    rest >> skipped;
  }
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  if (!(rest >> user_ticks >> system_ticks)) {
    return std::nullopt;
  }
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(user_ticks + system_ticks) / static_cast<double>(ticks_per_second);
}

}  // namespace korvel::bench
