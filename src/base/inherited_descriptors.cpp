#include "base/inherited_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvel {
namespace {

// The folder that lists the process's open descriptors, where the system has one.
const char* descriptor_folder() {
#if defined(__linux__)
  return "/proc/self/fd";
#else
  return "/dev/fd";
#endif
}

bool inherited(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

}  // namespace

void close_inherited_descriptors() {
  std::vector<int> found;
  if (DIR* folder = ::opendir(descriptor_folder())) {
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != own) {
        found.push_back(static_cast<int>(fd));
      }
    }
    ::closedir(folder);
  } else {
    // No listing: every number up to the limit of open files.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
      found.push_back(static_cast<int>(fd));
    }
  }
  for (const int fd : found) {
    if (inherited(fd)) {
      ::close(fd);
    }
  }
}

}  // namespace korvel
