#include "platform/gtk/gtk_signal_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/signal_catcher.h"
#include "shell/close_signals.h"

namespace korvel::gtk {
namespace {

// Signal dispositions belong to the whole process, so each case runs in a child of its own.
// `body` returns what went wrong, empty when nothing did; the child's death is reported too.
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

// Blocks nothing, as the thread that the web engine starts before main() does.
void start_a_thread_that_blocks_nothing() {
  std::thread([] {
    for (;;) {
      ::pause();
    }
  }).detach();
}

// Turns of the default main context for `duration`, as the event loop makes them.
void run_the_loop_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ::usleep(5'000);
  }
}

std::string count_problems(const std::map<int, int>& seen, int expected) {
  std::string problems;
  for (int signal_number : kCloseSignals) {
    const auto found = seen.find(signal_number);
    const int count = found == seen.end() ? 0 : found->second;
    if (count != expected) {
      problems += "signal " + std::to_string(signal_number) + " seen " + std::to_string(count) +
                  " times, expected " + std::to_string(expected) + "; ";
    }
  }
  return problems;
}

const struct {
  bool thread_that_blocks_nothing;
  const char* name;
} kThreadCases[] = {
    {true, "a library's thread blocks nothing: the handler's pipe"},
    {false, "every thread blocks them: the signalfd"},
};

TEST(GtkSignalWatchTest, EachSignalRunsItsJobOnceOnTheLoopIncludingThoseFromBeforeTheWatch) {
  for (const auto& threads : kThreadCases) {
    SCOPED_TRACE(threads.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                if (threads.thread_that_blocks_nothing) {
                  start_a_thread_that_blocks_nothing();
                }
                catch_close_signals();
                // Before the watch exists: during start-up and setup.
                for (int signal_number : kCloseSignals) {
                  ::kill(::getpid(), signal_number);
                }
                ::usleep(50'000);
                std::map<int, int> seen;
                GtkSignalWatch watch;
                for (int signal_number : kCloseSignals) {
                  watch.watch(signal_number, [&seen, signal_number] { ++seen[signal_number]; });
                }
                run_the_loop_for(std::chrono::milliseconds(200));
                std::string problems = count_problems(seen, 1);
                // While the loop runs: one job per signal again.
                for (int signal_number : kCloseSignals) {
                  ::kill(::getpid(), signal_number);
                  run_the_loop_for(std::chrono::milliseconds(100));
                }
                problems += count_problems(seen, 2);
                return problems;
              }),
              "");
  }
}

TEST(GtkSignalWatchTest, AfterTheWatchHasGoneSignalsAreAbsorbedNotGivenTheirDefault) {
  for (const auto& threads : kThreadCases) {
    SCOPED_TRACE(threads.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                if (threads.thread_that_blocks_nothing) {
                  start_a_thread_that_blocks_nothing();
                }
                catch_close_signals();
                {
                  GtkSignalWatch watch;
                  watch.watch(SIGTERM, [] {});
                  run_the_loop_for(std::chrono::milliseconds(50));
                }
                // The program's last moments: loop ended, watch gone.
                for (int signal_number : kCloseSignals) {
                  ::kill(::getpid(), signal_number);
                }
                ::usleep(100'000);
                std::string problems;
                for (int signal_number : kCloseSignals) {
                  struct sigaction now {};
                  ::sigaction(signal_number, nullptr, &now);
                  if (now.sa_handler == SIG_DFL) {
                    problems += "signal " + std::to_string(signal_number) + " has its default; ";
                  }
                }
                return problems;  // a default action would have ended the child already
              }),
              "");
  }
}

}  // namespace
}  // namespace korvel::gtk
