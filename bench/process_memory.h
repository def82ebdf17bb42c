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

// The fields of /proc/<pid>/stat that follow the program name, starting with the state
// (field 3); none once the process is gone.
std::optional<std::vector<std::string>> stat_fields(pid_t pid);

// The last part of argv[0] of `pid`; empty once the process is gone.
std::string program_of(pid_t pid);

// Every process descended from `root` (children, their children, ...), found through the parent
// ids in /proc/<pid>/stat. The web engine's helpers sit below sandbox launchers, not directly
// below the program.
std::vector<RelatedProcess> descendants_of(pid_t root);

// What a process holds in memory, in KiB, from /proc/<pid>/smaps_rollup.
struct MemoryUse {
  // Proportional: shared pages divided among the processes mapping them. It changes when other
  // processes on the machine map the same libraries.
  long pss_kib = 0;
  // Pages no other process maps. Library pages count here whenever no other process on the
  // machine maps them at that moment, so it too moves with the other programs.
  long private_kib = 0;
  // Pages the process has written that no file backs (heaps, the script engine's memory): what
  // it allocates itself, whatever else runs on the machine.
  long anonymous_kib = 0;
  // The part of PSS in pages that files back (the libraries, mostly): the part other programs on
  // the machine move, as they map the same files or let go of them.
  long pss_file_kib = 0;

  MemoryUse& operator+=(const MemoryUse& other) {
    pss_kib += other.pss_kib;
    private_kib += other.private_kib;
    anonymous_kib += other.anonymous_kib;
    pss_file_kib += other.pss_file_kib;
    return *this;
  }
};

// None once the process is gone.
std::optional<MemoryUse> memory_use(pid_t pid);

}  // namespace korvel::bench
