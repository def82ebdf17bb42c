#include "base/signal_catcher.h"

#include <fcntl.h>
#include <poll.h>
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
// The same bytes for the one thread that waits in wait_for_caught_signal().
int g_watch_read = -1;
int g_watch_write = -1;
sigset_t g_caught = empty_signal_set();
std::atomic<bool> g_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atoms");

// Async-signal-safe: one lock-free store and a write to each of two non-blocking pipes. A full
// pipe (tens of thousands of unread signals) drops the byte; the flag still says a signal came.
void on_caught_signal(int signal_number) {
  const int saved_errno = errno;
  g_arrived.store(true);
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!::write(g_pipe_write, &byte, 1);
  (void)!::write(g_watch_write, &byte, 1);
  errno = saved_errno;
}

// `fd` moved to a number above the standard streams', so that a stream closed at the start can
// never be this pipe: whatever the program then printed would be read as signals.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// A non-blocking, close-on-exec pipe whose ends lie above the standard streams. Without one, a
// signal is still kept from its default action and noted; only its readers do not hear of it.
void open_pipe(int& read_end, int& write_end) {
  int ends[2];
  if (::pipe(ends) != 0) {
    return;
  }
  for (int& fd : ends) {
    fd = above_standard_streams(fd);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  read_end = ends[0];
  write_end = ends[1];
}

void install(std::span<const int> signal_numbers) {
  open_pipe(g_pipe_read, g_pipe_write);
  open_pipe(g_watch_read, g_watch_write);

  for (int signal_number : signal_numbers) {
    sigaddset(&g_caught, signal_number);
  }
  struct sigaction action {};
  action.sa_handler = on_caught_signal;
  // One handler at a time, and no system call of the interrupted thread fails with EINTR.
  action.sa_mask = g_caught;
  action.sa_flags = SA_RESTART;
  for (int signal_number : signal_numbers) {
    ::sigaction(signal_number, &action, nullptr);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &g_caught, nullptr);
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
  return g_arrived.load();
}

bool wait_for_caught_signal(std::optional<std::chrono::milliseconds> limit) {
  const auto deadline =
      std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  for (;;) {
    unsigned char byte = 0;
    if (::read(g_watch_read, &byte, 1) == 1) {
      return true;
    }
    int timeout = -1;
    if (limit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      timeout = static_cast<int>(left.count());
    }
    pollfd watch{g_watch_read, POLLIN, 0};
    if (::poll(&watch, 1, timeout) < 0 && errno != EINTR) {
      return false;
    }
  }
}

}  // namespace korvel
