#include "platform/gtk/web_helper_allocator.h"

#include <stdlib.h>

#include "base/environment.h"

namespace korvel {

bool environment_sets_mmap_threshold(const std::optional<std::string>& own_variable,
                                     const std::optional<std::string>& tunables) {
  return own_variable.has_value() ||
         (tunables && tunables->find("glibc.malloc.mmap_threshold=") != std::string::npos);
}

void fix_web_helpers_mmap_threshold() {
  if (environment_sets_mmap_threshold(environment_variable(kMmapThresholdVariable),
                                      environment_variable("GLIBC_TUNABLES"))) {
    return;
  }
  ::setenv(kMmapThresholdVariable, kHelperMmapThreshold, 0);
}

}  // namespace korvel
