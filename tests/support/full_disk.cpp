#include "support/full_disk.h"

#include <csignal>

namespace korvel::testing {

FullDisk::FullDisk() {
  // Writing past the limit would otherwise end the process.
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &previous_);
  rlimit none = previous_;
  none.rlim_cur = 0;
  ::setrlimit(RLIMIT_FSIZE, &none);
}

FullDisk::~FullDisk() {
  ::setrlimit(RLIMIT_FSIZE, &previous_);
  std::signal(SIGXFSZ, previous_handler_);
}

}  // namespace korvel::testing
