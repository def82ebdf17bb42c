#include "config/xdg_environment.h"

#include <cstdlib>

#include "base/environment.h"

namespace korvel {
namespace {

constexpr const char* kFolderVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                            "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
constexpr const char* kListVariables[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

bool is_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// The absolute entries of a ':'-separated list, in order; empty entries are dropped with them.
std::string absolute_entries(const std::string& list) {
  std::string kept;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (is_absolute(entry)) {
      kept += (kept.empty() ? "" : ":") + entry;
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

std::vector<XdgVariableChange> relative_xdg_changes(const VariableLookup& lookup) {
  std::vector<XdgVariableChange> changes;
  // An empty value means "not set" to every reader; it is left as it is.
  for (const char* name : kFolderVariables) {
    const std::optional<std::string> value = lookup(name);
    if (value && !value->empty() && !is_absolute(*value)) {
      changes.push_back({name, std::nullopt});
    }
  }
  for (const char* name : kListVariables) {
    const std::optional<std::string> value = lookup(name);
    if (!value || value->empty()) {
      continue;
    }
    const std::string kept = absolute_entries(*value);
    if (kept != *value) {
      changes.push_back({name, kept.empty() ? std::nullopt : std::optional(kept)});
    }
  }
  return changes;
}

void drop_relative_xdg_paths() {
  for (const XdgVariableChange& change : relative_xdg_changes(environment_variable)) {
    if (change.value) {
      ::setenv(change.name.c_str(), change.value->c_str(), 1);
    } else {
      ::unsetenv(change.name.c_str());
    }
  }
}

}  // namespace korvel
