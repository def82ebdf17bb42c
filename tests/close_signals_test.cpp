#include "shell/close_signals.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/window_event_handler.h"
#include "support/fake_shell_window.h"

namespace korvel {
namespace {

using testing::FakeShellWindow;

// The main loop as far as signals go: it keeps the watches and runs them when a test delivers a
// signal, as the loop does at its next turn.
class FakeSignalLoop : public SignalWatch {
 public:
  void watch(int signal_number, std::function<void()> on_signal) override {
    watches_[signal_number].push_back(std::move(on_signal));
  }
  // False when nothing watches `signal_number`: the process would get the default handling.
  bool deliver(int signal_number) {
    auto found = watches_.find(signal_number);
    if (found == watches_.end()) {
      return false;
    }
    for (const auto& on_signal : found->second) {
      on_signal();
    }
    return true;
  }

 private:
  std::map<int, std::vector<std::function<void()>>> watches_;
};

// The main window with the program's own close handling on it.
struct ClosingWindow {
  ClosingWindow() {
    window->on_window_event(make_window_event_handler(
        {window, std::nullopt, "https://learn.example", tracking, running}));
  }
  std::shared_ptr<FakeShellWindow> window = std::make_shared<FakeShellWindow>();
  SharedTracking tracking = std::make_shared<Guarded<TrackingState>>();
  RunningFlag running = make_running_flag();
};

const struct {
  int signal_number;
  const char* name;
} kCloseSignalCases[] = {
    {SIGTERM, "SIGTERM: log-out, shut-down"},
    {SIGHUP, "SIGHUP: the terminal went"},
    {SIGINT, "SIGINT: Ctrl+C"},
};

TEST(CloseSignalsTest, EachCloseSignalTakesTheWindowsOneClosePath) {
  for (const auto& row : kCloseSignalCases) {
    SCOPED_TRACE(row.name);
    ClosingWindow main;
    FakeSignalLoop loop;
    close_on_signals(loop, main.window);

    ASSERT_TRUE(loop.deliver(row.signal_number));
    EXPECT_EQ(main.window->close_requests(), 1);
    EXPECT_EQ(main.window->scripts(), std::vector<std::string>{kWindowClosingScript});
    // The page has its half second to save before anything stops.
    EXPECT_TRUE(main.running->load());
    EXPECT_FALSE(main.window->closed());
    ASSERT_EQ(main.window->delayed().size(), 1u);
    EXPECT_EQ(main.window->delayed()[0].delay, kCloseGrace);

    main.window->delayed()[0].job();
    EXPECT_FALSE(main.running->load());
    EXPECT_TRUE(main.window->closed());
  }
}

TEST(CloseSignalsTest, FurtherSignalsDuringTheCloseAreSeenAndIgnored) {
  for (const auto& first : kCloseSignalCases) {
    SCOPED_TRACE(first.name);
    ClosingWindow main;
    FakeSignalLoop loop;
    close_on_signals(loop, main.window);
    ASSERT_TRUE(loop.deliver(first.signal_number));
    // Still watched, so none of them ends the process with the page's save under way.
    for (const auto& again : kCloseSignalCases) {
      EXPECT_TRUE(loop.deliver(again.signal_number)) << again.name;
    }
    EXPECT_EQ(main.window->scripts(), std::vector<std::string>{kWindowClosingScript});
    EXPECT_EQ(main.window->delayed().size(), 1u);
  }
}

TEST(CloseSignalsTest, OtherSignalsKeepTheirOwnHandling) {
  ClosingWindow main;
  FakeSignalLoop loop;
  close_on_signals(loop, main.window);
  for (int other : {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD, SIGALRM}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(loop.deliver(other));
  }
  EXPECT_EQ(main.window->close_requests(), 0);
  EXPECT_TRUE(main.window->scripts().empty());
}

TEST(CloseSignalsTest, TheWatchNeitherKeepsTheWindowNorTripsOverItsEnd) {
  FakeSignalLoop loop;
  std::weak_ptr<FakeShellWindow> gone;
  {
    ClosingWindow main;
    gone = main.window;
    close_on_signals(loop, main.window);
  }
  EXPECT_TRUE(gone.expired()) << "the watch keeps the window alive";
  for (const auto& row : kCloseSignalCases) {
    EXPECT_TRUE(loop.deliver(row.signal_number)) << row.name;
  }
}

// The wait status of a shell that sends `signal_number` to itself and then exits with 7, started
// from the calling thread as the web view starts its helper processes.
int status_of_a_shell_signalling_itself(int signal_number) {
  std::string script = "kill -" + std::to_string(signal_number) + " $$; exit 7";
  char shell[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {shell, dash_c, script.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, "sh", nullptr, nullptr, argv, environ) != 0) {
    return -1;
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(CloseSignalsTest, BlockedForTheProgramAndTheHelperProcessesItStarts) {
  // A thread of its own, so that the test's other threads keep their signals.
  std::thread([] {
    block_close_signals();
    std::thread([] {
      sigset_t blocked;
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
      for (const auto& row : kCloseSignalCases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(sigismember(&blocked, row.signal_number)) << "in a later thread";
        const int status = status_of_a_shell_signalling_itself(row.signal_number);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
            << "a helper process died of the signal: " << status;
      }
      EXPECT_FALSE(sigismember(&blocked, SIGUSR1));
      const int status = status_of_a_shell_signalling_itself(SIGUSR1);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
    }).join();
  }).join();
}

}  // namespace
}  // namespace korvel
