#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvel::bench {

using Clock = std::chrono::steady_clock;

// How long a harness may take to print that its page has painted (or its stage figures).
constexpr auto kPaintLimit = std::chrono::seconds(60);

// A child started with its standard output on a pipe, ended (with its helpers) on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extra_environment = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  bool running() const;

  // The next whole line starting with `prefix`; earlier lines are skipped.
  Result<std::string> read_line(const std::string& prefix, std::chrono::seconds limit);

  // Ends the child and waits until its web engine helpers have gone too, so that the next
  // measurement does not share the machine with them.
  void stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point started_;
  std::string received_;
};

}  // namespace korvel::bench
