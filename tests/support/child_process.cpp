/*
 * Runs `body` in a forked child, carries its text back through a pipe and adds the signal if one
 * killed the child.
 */
#include "support/child_process.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::testing {

std::string in_a_child_process(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) {
    return "no pipe";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string problems = body();
    (void)!::write(report[1], problems.data(), problems.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string problems;
  char buffer[512];
  // Reading ends only when no write end is left open, which is why the parent closes its own
  // first.
  for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    problems.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(report[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    problems += "the process died of signal " + std::to_string(WTERMSIG(status));
  }
  return problems;
}

}  // namespace korvel::testing
