/*
 * Starts a child with its output going into a pipe and lets a test wait for its lines or its end.
 * Both factories hand the pid and the pipe's read end to the constructor, which starts a reader
 * thread. That thread splits the output into lines_ under mutex_ and signals changed_, on which
 * wait_for_line and all_lines sleep. The exit status is kept apart from this: has_ended collects
 * it on the caller's side, without the lock.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "support/virtual_display.h"

namespace korvel::testing {

std::unique_ptr<ProgramProcess> ProgramProcess::spawn(
    const std::vector<std::string>& argv, const std::vector<std::string>& extra_environment) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return nullptr;
  }
  // The parent's copy of the write end is closed right after this, as the reader would otherwise
  // never see the end of the output.
  const pid_t pid = spawn_process(argv, output[1], extra_environment);
  ::close(output[1]);
  if (pid <= 0) {
    ::close(output[0]);
    return nullptr;
  }
  return std::unique_ptr<ProgramProcess>(new ProgramProcess(pid, output[0]));
}

std::unique_ptr<ProgramProcess> ProgramProcess::fork(const std::function<int()>& program) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    // Exits here so that the child does not return into the test run it was copied from.
    std::exit(program());
  }
  ::close(output[1]);
  if (pid < 0) {
    ::close(output[0]);
    return nullptr;
  }
  return std::unique_ptr<ProgramProcess>(new ProgramProcess(pid, output[0]));
}

// reader_ is the last member declared, so the mutex, the condition and the buffers exist before
// the thread uses them.
ProgramProcess::ProgramProcess(pid_t pid, int output_fd)
    : pid_(pid), output_fd_(output_fd), reader_([this] { read_output(); }) {}

ProgramProcess::~ProgramProcess() {
  // has_ended reaps a finished child, whose pid may then be used again; stop_process is called
  // only for one not yet reaped.
  if (!has_ended()) {
    stop_process(pid_);
  }
  // The web view's helpers may hold the pipe a little longer; the reader does not wait for them.
  stopping_ = true;
  reader_.join();
  ::close(output_fd_);
}

void ProgramProcess::read_output() {
  while (!stopping_) {
    pollfd ready{output_fd_, POLLIN, 0};
    // The 100 ms timeout brings the loop back to stopping_ even when the pipe stays silent, which
    // bounds the join in the destructor.
    if (::poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = ::read(output_fd_, buffer, sizeof buffer);
    // Taken after the read, so that callers are not locked out while it runs.
    std::lock_guard lock(mutex_);
    if (count <= 0) {
      // A last line without a newline still counts as a line once the output ends.
      if (!partial_.empty()) {
        lines_.push_back(std::exchange(partial_, {}));
      }
      output_closed_ = true;
      changed_.notify_all();
      return;
    }
    partial_.append(buffer, static_cast<std::size_t>(count));
    // A chunk may end in mid-line: "ab\ncd" stores "ab" and keeps "cd", and a following "e\n"
    // completes "cde".
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    changed_.notify_all();
  }
}

std::optional<std::string> ProgramProcess::wait_for_line(const std::string& prefix,
                                                         std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, limit, [&] {
    // Searches from the first line each time, so a line that came before the call is found, and
    // repeating the call returns the same one.
    for (const std::string& line : lines_) {
      if (line.starts_with(prefix)) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> ProgramProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ProgramProcess::send_signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

void ProgramProcess::send_signal_to_group(int signal_number) const {
  ::kill(-pid_, signal_number);
}

bool ProgramProcess::has_ended() {
  // A child can be reaped only once, so its status is stored and waitpid is not asked again.
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
    }
  }
  return status_.has_value();
}

std::vector<std::string> ProgramProcess::all_lines(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // On a timeout the lines so far are returned, without an unfinished last one.
  changed_.wait_for(lock, limit, [&] { return output_closed_; });
  return lines_;
}

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The child is checked before the clock, so one that has already ended is reported even with a
  // zero limit.
  while (!has_ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::vector<std::string> preloading(const std::string& library) {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  // Inherited options are kept and the new one is appended: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  return {"LD_PRELOAD=" + library, std::string("ASAN_OPTIONS=") +
                                       (inherited != nullptr ? inherited : "") +
                                       ":verify_asan_link_order=0"};
}

bool exited_cleanly(int wait_status) {
  // Takes the raw wait status, not an exit code; a child killed by a signal fails the first test.
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

}  // namespace korvel::testing
