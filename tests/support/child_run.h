#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace korvel::testing {

// What a child process printed and how it ended.
struct ChildRun {
  bool exited = false;  // ended by itself with an exit status (not killed, not timed out)
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output and error together, in the order written
};

// Runs `argv` with exactly `environment` ("NAME=value" entries, nothing inherited), and waits
// until it ends or `limit` has passed, when it is killed.
ChildRun run_child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, std::chrono::milliseconds limit);

}  // namespace korvel::testing
