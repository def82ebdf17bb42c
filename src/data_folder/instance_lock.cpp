#include "data_folder/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "data_folder/private_folder.h"

namespace korvel {

InstanceLock InstanceLock::acquire(const std::filesystem::path& file) {
  // A folder that cannot be made shows up as a failed open below.
  (void)make_private_folder(file.parent_path());
  // Close-on-exec: the web view's helper processes must not inherit the lock and keep it after
  // this process has ended. No link is followed: one planted in the lock's place would have the
  // program create or lock a file elsewhere.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return InstanceLock(InstanceLockState::kUnavailable, -1, std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return InstanceLock(InstanceLockState::kHeld, fd, {});
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) {
    return InstanceLock(InstanceLockState::kHeldByAnother, -1, {});
  }
  return InstanceLock(InstanceLockState::kUnavailable, -1, std::strerror(error));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : state_(other.state_),
      fd_(std::exchange(other.fd_, -1)),
      problem_(std::move(other.problem_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    state_ = other.state_;
    // The source keeps -1, so its destructor closes nothing.
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the lock
  }
}

}  // namespace korvel
