/*
 * Takes snapshots of the processes under /proc and signals whole trees of them. process_entry
 * reads one process and is the base of the rest: gone_within polls it, and descendants_of calls it
 * for each numeric folder, then follows parent links upwards. signal_every_process sends to the
 * root and to what descendants_of found.
 */
#include "support/process_tree.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace korvel::testing {

std::optional<ProcessEntry> process_entry(pid_t pid) {
  const std::filesystem::path folder = "/proc/" + std::to_string(pid);
  // If the process has gone, the file does not open, the loop below reads nothing and the empty
  // name leads to nullopt.
  std::ifstream status(folder / "status");
  ProcessEntry found;
  found.pid = pid;
  bool zombie = false;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Name:\t")) {
      found.name = line.substr(6);
    } else if (line.starts_with("PPid:\t")) {
      found.parent = std::stoi(line.substr(6));
    } else if (line.starts_with("SigBlk:\t")) {
      // The kernel prints the signal masks in hexadecimal without a prefix, hence base 16;
      // signal_bit gives the matching bit.
      found.blocked = std::stoull(line.substr(8), nullptr, 16);
    } else if (line.starts_with("SigIgn:\t")) {
      found.ignored = std::stoull(line.substr(8), nullptr, 16);
    } else if (line.starts_with("State:\tZ")) {
      zombie = true;
    }
  }
  // The group and session from stat, after the name in parentheses (which may hold blanks).
  std::ifstream stat_file(folder / "stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                         std::istreambuf_iterator<char>());
  // The last parenthesis is the one that counts, as the name may contain some itself: "42 (a) b) S
  // 1 42 40" leaves "S 1 42 40", so group 42 and session 40.
  const std::size_t name_end = stat.rfind(')');
  if (zombie || found.name.empty() || name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  // Read only to step over the field; found.parent already comes from status.
  pid_t parent = 0;
  fields >> state >> parent >> found.group >> found.session;
  return found;
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_entry(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<ProcessEntry> descendants_of(pid_t root) {
  std::map<pid_t, ProcessEntry> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
      continue;
    }
    // A process may end between the listing and this read; it is then left out.
    if (const std::optional<ProcessEntry> process = process_entry(std::stoi(name))) {
      all[process->pid] = *process;
    }
  }
  std::vector<ProcessEntry> descendants;
  for (const auto& [pid, process] : all) {
    // Climbs from the parent, so root itself is not included. With 30 under 20 under 10, process
    // 30 reaches root 10 by way of 20. The climb ends without a match at pid 1 or at an ancestor
    // missing from the snapshot.
    for (pid_t ancestor = process.parent; ancestor > 1 && all.contains(ancestor);
         ancestor = all.at(ancestor).parent) {
      if (ancestor == root) {
        descendants.push_back(process);
        break;
      }
    }
  }
  return descendants;
}

std::vector<pid_t> named(const std::vector<ProcessEntry>& processes, const std::string& name) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& process : processes) {
    // The match is exact, so a program name longer than the kernel's 15 characters has to be given
    // in its shortened form.
    if (process.name == name) {
      pids.push_back(process.pid);
    }
  }
  return pids;
}

std::size_t signal_every_process(pid_t root, int signal_number) {
  std::vector<pid_t> targets{root};
  for (const ProcessEntry& process : descendants_of(root)) {
    targets.push_back(process.pid);
  }
  // All found first, then signalled in one go: none has reacted to the signal while the others
  // are still being looked for.
  std::size_t reached = 0;
  for (const pid_t pid : targets) {
    // A process that ended since the snapshot makes kill fail and is not counted.
    reached += ::kill(pid, signal_number) == 0 ? 1 : 0;
  }
  return reached;
}

std::uint64_t signal_bit(int signal_number) {
  // Signal 1 is bit 0, so SIGTERM (15) gives 1 << 14, or 0x4000. The number must be from 1 to 64.
  return std::uint64_t{1} << (signal_number - 1);
}

}  // namespace korvel::testing
