#include "base/signal_catcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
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
sem_t g_arrivals;
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free atoms");

// Async-signal-safe: one write to a non-blocking pipe, one lock-free store and sem_post. A full
// pipe (tens of thousands of unread signals) drops the byte; the flag still says a signal came.
void on_caught_signal(int signal_number) {
  const int saved_errno = errno;
  g_arrived.store(true);
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!::write(g_pipe_write, &byte, 1);
  ::sem_post(&g_arrivals);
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

void install(std::span<const int> signal_numbers) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    // Without a pipe a signal is still kept from its default action and noted; only the
    // running loop does not hear of it.
    ends[0] = ends[1] = -1;
  }
  g_pipe_read = above_standard_streams(ends[0]);
  g_pipe_write = above_standard_streams(ends[1]);
  ::sem_init(&g_arrivals, 0, 0);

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
  ::pthread_sigmask(SIG_UNBLOCK, &g_caught, nullptr);
}

}  // namespace

void catch_signals(std::span<const int> signal_numbers) {
  static std::once_flag once;
  std::call_once(once, [signal_numbers] { install(signal_numbers); });
}

bool inherited_as_ignored(int signal_number) {
  struct sigaction current {};
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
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
  if (!limit) {
    while (::sem_wait(&g_arrivals) != 0) {
      if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto count = limit->count();
  deadline.tv_sec += static_cast<time_t>(count / 1000);
  deadline.tv_nsec += static_cast<long>((count % 1000) * 1'000'000);
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (::sem_clockwait(&g_arrivals, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno != EINTR) {
      return false;  // ETIMEDOUT
    }
  }
  return true;
}

}  // namespace korvel
