#include "base/group_supervisor.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal_catcher.h"

extern char** environ;

namespace korvel {
namespace {

constexpr char kOwnExecutable[] = "/proc/self/exe";

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atoms");
std::atomic<pid_t> g_copy{0};
// A signal that came before fork() had returned the copy's id; passed on once it has.
std::atomic<int> g_early{0};

// Async-signal-safe. Whichever of this handler and the forking thread takes the early signal
// passes it on, so it goes out once.
void pass_on(int signal_number) {
  const int saved_errno = errno;
  pid_t copy = g_copy.load();
  if (copy <= 0) {
    g_early.store(signal_number);
    copy = g_copy.load();
    if (copy <= 0 || g_early.exchange(0) == 0) {
      errno = saved_errno;
      return;
    }
  }
  ::kill(copy, signal_number);
  // A program stopped (SIGSTOP) would otherwise hold the signal until someone resumes it.
  ::kill(copy, SIGCONT);
  errno = saved_errno;
}

std::string own_executable() {
  // By its path rather than /proc/self/exe, so that the copy keeps the program's name (ps,
  // pgrep); /proc/self/exe is the fallback when the file was replaced or removed meanwhile.
  char path[4096];
  const ssize_t length = ::readlink(kOwnExecutable, path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : kOwnExecutable;
}

// This process's environment without any marker, then the marker naming this process.
std::vector<std::string> copy_environment() {
  const std::string prefix = std::string(kSupervisorVariable) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) {
      entries.emplace_back(*entry);
    }
  }
  entries.push_back(prefix + std::to_string(::getpid()));
  return entries;
}

// What the copy sends back when it cannot become the program: the step and its errno.
struct CopyFailure {
  int step;
  int error;
};
enum : int { kGroupStep = 1, kExecStep = 2 };

[[noreturn]] void fail_in_copy(int report, int step) {
  const CopyFailure failure{step, errno};
  (void)!::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Runs in the forked copy: async-signal-safe calls only, nothing allocated.
[[noreturn]] void become_the_program(const char* path, char* const argv[], char* const envp[],
                                     const sigset_t& program_mask,
                                     const struct sigaction& caller_child_action, pid_t supervisor,
                                     int report) {
  // A fork is never a session leader, so the kernel allows this in every case.
  if (::setpgid(0, 0) != 0) {
    fail_in_copy(report, kGroupStep);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != supervisor) {
    // It went before the line above: the signal it would have sent, kept for the program.
    ::kill(::getpid(), SIGTERM);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTTOU, &ignore, nullptr);
  ::sigaction(SIGCHLD, &caller_child_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &program_mask, nullptr);
  ::execve(path, argv, envp);
  ::execve(kOwnExecutable, argv, envp);
  fail_in_copy(report, kExecStep);
}

// Ends the supervisor as the copy ended. A signal is raised again with its default action, but
// without a core file of the supervisor's own.
[[noreturn]] void end_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    ::prctl(PR_SET_DUMPABLE, 0);
    ::signal(signal_number, SIG_DFL);
    sigset_t just_it;
    sigemptyset(&just_it);
    sigaddset(&just_it, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &just_it, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
  }
  ::_exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1);
}

[[noreturn]] void supervise(pid_t copy, const sigset_t& own_mask) {
  ::pthread_sigmask(SIG_SETMASK, &own_mask, nullptr);
  int status = 0;
  while (::waitpid(copy, &status, 0) != copy) {
    if (errno != EINTR) {
      ::_exit(1);
    }
  }
  end_as(status);
}

std::string describe(const CopyFailure& failure) {
  return std::string(failure.step == kGroupStep ? "setpgid" : "exec") + ": " +
         std::strerror(failure.error);
}

}  // namespace

bool marker_names_parent(const char* marker, pid_t parent) {
  if (marker == nullptr || parent <= 1) {
    return false;
  }
  const std::string_view text(marker);
  pid_t named = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), named);
  return error == std::errc() && end == text.data() + text.size() && !text.starts_with('0') &&
         named == parent;
}

Status run_under_supervisor(char* const argv[], std::span<const int> close_signals) {
  const bool supervised = marker_names_parent(std::getenv(kSupervisorVariable), ::getppid());
  ::unsetenv(kSupervisorVariable);
  if (supervised) {
    return {};
  }

  const std::string path = own_executable();
  std::vector<std::string> environment = copy_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return failure(std::string("pipe: ") + std::strerror(errno));
  }

  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (int signal_number : close_signals) {
    if (!inherited_as_ignored(signal_number)) {
      sigaddset(&forwarded, signal_number);
    }
  }
  // Blocked on this thread across the fork: the copy starts with them blocked and keeps them so
  // until the program's handler takes them. The web engine's thread in this process may still
  // take one, for the handler, which keeps it for the copy until fork() has returned.
  sigset_t caller_mask;
  ::pthread_sigmask(SIG_BLOCK, &forwarded, &caller_mask);
  sigset_t program_mask = caller_mask;
  sigset_t own_mask = caller_mask;
  for (int signal_number : close_signals) {
    if (sigismember(&forwarded, signal_number) == 1) {
      sigaddset(&program_mask, signal_number);
      sigdelset(&own_mask, signal_number);
    }
  }
  struct sigaction forward {};
  forward.sa_handler = pass_on;
  forward.sa_mask = forwarded;
  forward.sa_flags = SA_RESTART;
  std::vector<struct sigaction> before(close_signals.size());
  for (std::size_t i = 0; i < close_signals.size(); ++i) {
    if (sigismember(&forwarded, close_signals[i]) == 1) {
      ::sigaction(close_signals[i], &forward, &before[i]);
    }
  }
  // A caller that ignores SIGCHLD would have the copy reaped unseen, its exit status lost; the
  // copy gets the caller's setting back.
  struct sigaction caller_child_action {};
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &child_default, &caller_child_action);
  const auto run_unsupervised = [&](std::string why) -> Status {
    ::sigaction(SIGCHLD, &caller_child_action, nullptr);
    for (std::size_t i = 0; i < close_signals.size(); ++i) {
      if (sigismember(&forwarded, close_signals[i]) == 1) {
        ::sigaction(close_signals[i], &before[i], nullptr);
      }
    }
    // One that came meanwhile, as if it came now.
    if (const int early = g_early.exchange(0); early != 0) {
      ::kill(::getpid(), early);
    }
    ::pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    ::close(report[0]);
    return failure(std::move(why));
  };

  const pid_t supervisor = ::getpid();
  const pid_t copy = ::fork();
  if (copy == 0) {
    ::close(report[0]);
    become_the_program(path.c_str(), argv, envp.data(), program_mask, caller_child_action,
                       supervisor, report[1]);
  }
  ::close(report[1]);
  if (copy < 0) {
    return run_unsupervised(std::string("fork: ") + std::strerror(errno));
  }
  g_copy.store(copy);
  if (const int early = g_early.exchange(0); early != 0) {
    ::kill(copy, early);
  }

  // Nothing to read once the copy runs the program: the exec closed its end.
  CopyFailure failure{};
  ssize_t count;
  while ((count = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (count == static_cast<ssize_t>(sizeof failure)) {
    g_copy.store(0);
    while (::waitpid(copy, nullptr, 0) < 0 && errno == EINTR) {
    }
    return run_unsupervised(describe(failure));
  }
  ::close(report[0]);
  supervise(copy, own_mask);
}

}  // namespace korvel
