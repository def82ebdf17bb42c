/*
 * Reads facts about processes from /proc: stat fields, program name, descendants and memory
 * totals. To find descendants, it maps parents to children in one pass over /proc, then walks that
 * map from the root. Processes can exit between two reads, so an unreadable stat or memory file
 * gives no value, and the pass leaves such a process out.
 */
#include "process_memory.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace korvel::bench {

std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) {
    return std::nullopt;
  }
  // The name in parentheses may hold spaces and parentheses; the fields after it do not.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream rest(line.substr(name_end + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) {
    fields.push_back(field);
  }
  return fields;
}

namespace {

std::optional<pid_t> parent_of(pid_t pid) {
  auto fields = stat_fields(pid);
  if (!fields || fields->size() < 2) {
    return std::nullopt;
  }
  // Index 0 is the state, field 3 of the file, so index 1 is the parent's pid, field 4.
  return static_cast<pid_t>(std::stol((*fields)[1]));
}

}  // namespace

std::string program_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  // NUL bytes separate the arguments, so this takes just the first; it stays empty for a kernel
  // thread, and so does the name.
  std::getline(file, first, '\0');
  return std::filesystem::path(first).filename().string();
}

std::vector<RelatedProcess> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (auto parent = parent_of(pid)) {
      children.emplace(*parent, pid);
    }
  }
  std::vector<RelatedProcess> found;
  std::vector<pid_t> queue{root};
  // The root itself is not listed. With children 11 and 12 under root 10, and 13 under 12, the
  // result is 11, 12, 13.
  while (!queue.empty()) {
    const pid_t parent = queue.back();
    queue.pop_back();
    auto [begin, end] = children.equal_range(parent);
    for (auto it = begin; it != end; ++it) {
      found.push_back({it->second, program_of(it->second)});
      queue.push_back(it->second);
    }
  }
  return found;
}

std::optional<MemoryUse> memory_use(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  MemoryUse use;
  bool found = false;
  std::string key;
  long value = 0;
  while (file >> key) {
    // Both private keys add to one total: 100 kB clean and 300 kB dirty give a private_kib of 400.
    long* field = key == "Pss:"                                        ? &use.pss_kib
                  : key == "Private_Clean:" || key == "Private_Dirty:" ? &use.private_kib
                  : key == "Anonymous:"                                ? &use.anonymous_kib
                  : key == "Pss_File:"                                 ? &use.pss_file_kib
                                                                       : nullptr;
    if (field != nullptr && file >> value) {
      *field += value;
      // Tells a true total of zero from a file that gave nothing.
      found = found || key == "Pss:";
    }
    // Skips the unit, or the whole rest of an unwanted line, so that the next word read is a key.
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  if (!found) {
    return std::nullopt;
  }
  return use;
}

}  // namespace korvel::bench
