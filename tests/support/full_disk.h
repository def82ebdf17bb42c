#pragma once

#include <sys/resource.h>

namespace korvel::testing {

// While it lives, no file of this process can grow by a byte: every write of a file fails as on
// a full disk ("File too large (os error 27)" rather than "No space left on device"), while
// renames and removals, which need no space, still work. Pipes and sockets are not files: a
// loopback server carries on, and so does the test's output to a pipe (to a file, it is lost
// meanwhile).
class FullDisk {
 public:
  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

// The cause a write gives while a FullDisk lives.
inline constexpr char kFullDiskCause[] = "File too large (os error 27)";

}  // namespace korvel::testing
