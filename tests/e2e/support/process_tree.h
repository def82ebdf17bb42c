#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

// A running process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  std::string name;           // as the kernel keeps it (15 characters at most)
  std::uint64_t blocked = 0;  // SigBlk of /proc/<pid>/status
  std::uint64_t ignored = 0;  // SigIgn
};

// The process `pid`, unless it has gone or is a zombie.
std::optional<ProcessEntry> process_entry(pid_t pid);

// Whether the process `pid` has gone (or is a zombie) within `limit`.
bool gone_within(pid_t pid, std::chrono::milliseconds limit);

// Every live process below `root`, children and their children.
std::vector<ProcessEntry> descendants_of(pid_t root);

// The pids among `processes` with that name.
std::vector<pid_t> named(const std::vector<ProcessEntry>& processes, const std::string& name);

// Sends `signal_number` to `root` and every process below it at the same moment, as a service
// manager ends a session's scope: the web engine's helpers (below their sandbox launchers, in
// groups and sessions of their own) included. The number of processes it reached.
std::size_t signal_every_process(pid_t root, int signal_number);

std::uint64_t signal_bit(int signal_number);

}  // namespace korvel::testing
