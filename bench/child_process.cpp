/*
 * Runs a child program with its standard output on a pipe, hands out that output line by line, and
 * ends the child together with its descendants. The constructor leaves pid_ at -1 if the pipe
 * cannot be made, and stop() sets it back to -1, so read_line() then fails at once and a second
 * stop() does nothing.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "process_memory.h"
#include "support/virtual_display.h"

namespace korvel::bench {

Child::Child(const std::vector<std::string>& argv,
             const std::vector<std::string>& extra_environment) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  started_ = Clock::now();
  // The parent's copy of the write end is closed next; while it stayed open, read() could not
  // report end of file after the child's exit.
  pid_ = testing::spawn_process(argv, fds[1], extra_environment);
  ::close(fds[1]);
  output_ = fds[0];
}

Child::~Child() {
  stop();
  if (output_ >= 0) {
    ::close(output_);
  }
}

bool Child::running() const {
  auto fields = stat_fields(pid_);
  // State Z is a zombie: the process has ended but still has an entry until it is reaped.
  return pid_ > 0 && fields && !fields->empty() && (*fields)[0] != "Z";
}

Result<std::string> Child::read_line(const std::string& prefix, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (pid_ > 0) {
    // Buffered lines go first, before the deadline is checked. With "painted\nstages {" received,
    // "painted" is taken and "stages {" waits for the rest of its line.
    for (std::size_t end; (end = received_.find('\n')) != std::string::npos;) {
      std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      if (line.compare(0, prefix.size(), prefix) == 0) {
        return line;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return failure("no \"" + prefix + "\" line within " + std::to_string(limit.count()) + " s");
    }
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
      char buffer[65536];
      const ssize_t count = ::read(output_, buffer, sizeof buffer);
      if (count <= 0) {
        return failure("the child ended before printing \"" + prefix + "\"");
      }
      received_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return failure("the child could not be started");
}

void Child::stop() {
  if (pid_ <= 0) {
    return;
  }
  // Listed before the child ends, because its orphans get a new parent and could no longer be
  // found through it.
  const std::vector<RelatedProcess> helpers = descendants_of(pid_);
  testing::stop_process(pid_);
  pid_ = -1;
  // One deadline for all helpers together, not ten seconds each.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (const RelatedProcess& helper : helpers) {
    while (::kill(helper.pid, 0) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checked by name, in case the number has gone to another process meanwhile.
    if (program_of(helper.pid) == helper.program) {
      ::kill(helper.pid, SIGKILL);
    }
  }
}

}  // namespace korvel::bench
