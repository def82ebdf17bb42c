#include "platform/gtk/web_helper_allocator.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "base/environment.h"

namespace korvel {
namespace {

constexpr char kMmapThresholdVariable[] = "MALLOC_MMAP_THRESHOLD_";
// The allocator's own starting threshold, in bytes: fixed, it only stops moving.
constexpr char kHelperMmapThreshold[] = "131072";

bool environment_sets_mmap_threshold() {
  const std::optional<std::string> tunables = environment_variable("GLIBC_TUNABLES");
  return environment_variable(kMmapThresholdVariable).has_value() ||
         (tunables && tunables->find("glibc.malloc.mmap_threshold=") != std::string::npos);
}

}  // namespace

void fix_web_helpers_mmap_threshold() {
  if (!environment_sets_mmap_threshold()) {
    ::setenv(kMmapThresholdVariable, kHelperMmapThreshold, 0);
  }
}

}  // namespace korvel
