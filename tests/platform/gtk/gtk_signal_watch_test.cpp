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
#include "support/child_process.h"

namespace korvel::gtk {
namespace {

using korvel::testing::in_a_child_process;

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
    {true, "a library's thread beside the main thread: the handler runs on either"},
    {false, "the main thread alone takes them: the handler runs there"},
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
