#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

// A run of the program in a child process, on the test's display and in its home. Its standard
// output and error are collected line by line; a child still running when the object goes is
// stopped.
class ProgramProcess {
 public:
  // Starts `argv`; `extra_environment` entries ("NAME=value") override the test's own.
  static std::unique_ptr<ProgramProcess> spawn(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& extra_environment);
  // Runs `program` in a forked copy of the test and ends with its result as exit status, as
  // returning from main() does. REQUIRES: no GTK in the test process yet.
  static std::unique_ptr<ProgramProcess> fork(const std::function<int()>& program);

  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first whole line starting with `prefix`, waiting up to `limit` for it.
  std::optional<std::string> wait_for_line(const std::string& prefix,
                                           std::chrono::milliseconds limit);
  std::vector<std::string> lines() const;
  // All lines, once every writer has closed the output or `limit` has passed.
  std::vector<std::string> all_lines(std::chrono::milliseconds limit);
  void send_signal(int signal_number) const;
  // To every process of the child's process group. REQUIRES: the child leads its own group
  // (started through `setsid`, say).
  void send_signal_to_group(int signal_number) const;
  // The wait status (as waitpid gives it) once the child has ended, or nothing after `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  bool has_ended();

 private:
  ProgramProcess(pid_t pid, int output_fd);
  void read_output();

  pid_t pid_;
  int output_fd_;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string partial_;
  bool output_closed_ = false;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

// The environment entries that preload `library` into the program: LD_PRELOAD, and leave for a
// sanitizer build's runtime to be loaded after it (it checks that it comes first; harmless for the
// tests' shims).
std::vector<std::string> preloading(const std::string& library);

// Whether the exit status is a normal exit with code 0.
bool exited_cleanly(int wait_status);

}  // namespace korvel::testing
