#pragma once

#include <filesystem>
#include <string>

namespace korvel {

// The lock file in the application-data folder that marks the one running Korvel of the user.
inline constexpr char kInstanceLockFileName[] = "korvel.lock";

enum class InstanceLockState {
  kHeld,           // this process holds the lock until the object goes
  kHeldByAnother,  // another process holds it: that one is the running Korvel
  kUnavailable,    // no lock could be made (a read-only folder, say); nothing is known
};

// An advisory whole-file lock (flock) that at most one process holds at a time. The system
// releases it when the holder ends, however it ends, so a crash never leaves a stale lock.
class InstanceLock {
 public:
  // Creates the folder and the file when missing, then tries the lock without waiting.
  static InstanceLock acquire(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  InstanceLockState state() const { return state_; }
  // Why the lock is unavailable, in the system's words; empty otherwise.
  const std::string& problem() const { return problem_; }

 private:
  InstanceLock(InstanceLockState state, int fd, std::string problem)
      : state_(state), fd_(fd), problem_(std::move(problem)) {}

  InstanceLockState state_;
  int fd_;
  std::string problem_;
};

}  // namespace korvel
