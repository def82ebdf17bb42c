#pragma once

#include <sys/types.h>

#include <vector>

#include "base/result.h"
#include "process_memory.h"

namespace korvel::bench {

// The web engine's helper processes, as their programs are named.
constexpr char kWebProcess[] = "WebKitWebProcess";
constexpr char kNetworkProcess[] = "WebKitNetworkProcess";

// The memory of the program's web and network processes, each kind summed over its processes.
struct HelperMemory {
  MemoryUse web;
  MemoryUse network;
  int web_processes = 0;
  int network_processes = 0;
};

HelperMemory helper_memory(pid_t program);

bool has_web_process(pid_t root);

// CPU seconds of a program and every process below it, and of its web processes alone.
struct TreeCpu {
  double total = 0;
  double web = 0;
};

Result<TreeCpu> tree_cpu_seconds(pid_t root, const std::vector<RelatedProcess>& below);

}  // namespace korvel::bench
