#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "base/result.h"
#include "process_memory.h"

namespace korvel::bench {

// One reading of the soak: the memory of each process kind, summed over its processes.
struct SoakReading {
  double minute = 0;
  MemoryUse ui;
  MemoryUse web;
  MemoryUse network;
  int web_processes = 0;
  double load = 0;  // the machine's one-minute load average at the reading

  // One measure of memory (PSS, USS, anonymous) of all the processes together.
  double all_mib(long MemoryUse::*part) const {
    return static_cast<double>(ui.*part + web.*part + network.*part) / 1024;
  }
};

Result<SoakReading> read_soak_memory(pid_t program, double minute);

// The slopes of PSS, USS and anonymous memory through `readings`, in MiB per `minute` times
// `scale`. PSS and USS move whenever another program on the machine maps or lets go of the same
// libraries; anonymous memory is what the processes allocate, and only they move it.
struct MemorySlopes {
  double pss = 0;
  double pss_file = 0;  // the part of the PSS slope in pages files back
  double uss = 0;
  double anonymous = 0;
};

using MemoryPart = long MemoryUse::*;

MemorySlopes memory_slopes(const std::vector<SoakReading>& readings,
                           const std::function<double(const SoakReading&, MemoryPart)>& pick,
                           double scale);

// What `memory_slopes` picks: one part of the memory of all the processes, or of the web ones.
double all_processes(const SoakReading& reading, MemoryPart part);
double web_processes(const SoakReading& reading, MemoryPart part);

// The readings from the one at `from` on.
std::vector<SoakReading> readings_from(const std::vector<SoakReading>& readings, double from);

}  // namespace korvel::bench
