#include "base/signal_catcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace korvel {
namespace {

sigset_t empty_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  return set;
}

// Written once, before the handler is installed; read by the handler and the loop afterwards.
int g_pipe_read = -1;
int g_pipe_write = -1;
sigset_t g_caught = empty_signal_set();
std::atomic<bool> g_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atoms");

// Async-signal-safe: one write to a non-blocking pipe and one lock-free store. A full pipe (tens
// of thousands of unread signals) drops the byte; the flag still says a signal came.
void on_caught_signal(int signal_number) {
  const int saved_errno = errno;
  g_arrived.store(true);
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!::write(g_pipe_write, &byte, 1);
  errno = saved_errno;
}

bool inherited_as_ignored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void install(std::span<const int> signal_numbers) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    // Without a pipe a signal that reaches a library's thread is still kept from its default
    // action and noted; only the running loop does not hear of it.
    ends[0] = ends[1] = -1;
  }
  g_pipe_read = ends[0];
  g_pipe_write = ends[1];

  for (int signal_number : signal_numbers) {
    if (!inherited_as_ignored(signal_number)) {
      sigaddset(&g_caught, signal_number);
    }
  }
  struct sigaction action {};
  action.sa_handler = on_caught_signal;
  // One handler at a time, and no system call of the interrupted thread fails with EINTR.
  action.sa_mask = g_caught;
  action.sa_flags = SA_RESTART;
  for (int signal_number : signal_numbers) {
    if (sigismember(&g_caught, signal_number) == 1) {
      ::sigaction(signal_number, &action, nullptr);
    }
  }
  ::pthread_sigmask(SIG_BLOCK, &g_caught, nullptr);
}

}  // namespace

void catch_signals(std::span<const int> signal_numbers) {
  static std::once_flag once;
  std::call_once(once, [signal_numbers] { install(signal_numbers); });
}

sigset_t caught_signals() {
  return g_caught;
}

int caught_signal_pipe() {
  return g_pipe_read;
}

bool caught_signal_arrived() {
  if (g_arrived.load()) {
    return true;
  }
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) {
    return false;
  }
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&g_caught, signal_number) == 1 && sigismember(&pending, signal_number) == 1) {
      return true;
    }
  }
  return false;
}

}  // namespace korvel
