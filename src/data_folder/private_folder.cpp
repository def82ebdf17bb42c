#include "data_folder/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace korvel {
namespace {

constexpr mode_t kOwnerOnly = 0700;

// mkdir leaves out what the umask takes, and the umask can only take; so 0700 stays 0700.
Status make_missing_folders(const std::filesystem::path& folder) {
  std::filesystem::path reached;
  for (const std::filesystem::path& step : folder) {
    reached /= step;
    if (::mkdir(reached.c_str(), kOwnerOnly) != 0 && errno != EEXIST) {
      return failure(describe_os_error(errno));
    }
  }
  return {};
}

}  // namespace

Status make_private_folder(const std::filesystem::path& folder) {
  if (Status made = make_missing_folders(folder); !made) {
    return made;
  }
  // Through a descriptor, so that the mode goes to the folder that was checked. A folder the
  // learner replaced by a link is followed: the privacy belongs to where the data lies.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return failure(describe_os_error(errno));
  }
  struct stat status {};
  Status outcome;
  if (::fstat(fd, &status) != 0) {
    outcome = failure(describe_os_error(errno));
  } else if ((status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & kOwnerOnly) != 0) {
    outcome = failure(describe_os_error(errno));
  }
  ::close(fd);
  return outcome;
}

}  // namespace korvel
