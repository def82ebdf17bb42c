#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel::bench {

// One process below a measured program, with the name of the file it runs.
struct RelatedProcess {
  pid_t pid = 0;
  std::string program;  // the last part of argv[0], e.g. "WebKitWebProcess"
};

// Every process descended from `root` (children, their children, ...), found through the parent
// ids in /proc/<pid>/stat. The web engine's helpers sit below sandbox launchers, not directly
// below the program.
std::vector<RelatedProcess> descendants_of(pid_t root);

// The proportional set size in KiB from /proc/<pid>/smaps_rollup; none once the process is gone.
std::optional<long> pss_kib(pid_t pid);

}  // namespace korvel::bench
