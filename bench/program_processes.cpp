/*
 * Sorts the processes below a program by kind and totals their memory and CPU time. The memory
 * sums and the web process check walk the process tree afresh at each call, whereas the CPU totals
 * take the caller's list, so that two readings cover the same processes and can be subtracted.
 */
#include "program_processes.h"

#include <optional>

#include "process_cpu.h"

namespace korvel::bench {

HelperMemory helper_memory(pid_t program) {
  HelperMemory helpers;
  for (const RelatedProcess& process : descendants_of(program)) {
    const std::optional<MemoryUse> use = memory_use(process.pid);
    // A process that ended after the walk has no memory figures and is neither added nor counted.
    if (use && process.program == kWebProcess) {
      helpers.web += *use;
      ++helpers.web_processes;
    } else if (use && process.program == kNetworkProcess) {
      helpers.network += *use;
      ++helpers.network_processes;
    }
  }
  return helpers;
}

bool has_web_process(pid_t root) {
  for (const RelatedProcess& process : descendants_of(root)) {
    if (process.program == kWebProcess) {
      return true;
    }
  }
  return false;
}

Result<TreeCpu> tree_cpu_seconds(pid_t root, const std::vector<RelatedProcess>& below) {
  const std::optional<double> own = cpu_seconds(root);
  if (!own) {
    return failure("the program has gone");
  }
  TreeCpu cpu;
  cpu.total = *own;
  for (const RelatedProcess& process : below) {
    const std::optional<double> used = cpu_seconds(process.pid);
    // One missing process fails the whole reading: a partial sum could come out below an earlier,
    // full one.
    if (!used) {
      return failure(process.program + " has gone");
    }
    cpu.total += *used;
    if (process.program == kWebProcess) {
      cpu.web += *used;
    }
  }
  return cpu;
}

}  // namespace korvel::bench
