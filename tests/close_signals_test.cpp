#include "app/close_signals.h"

#include <gtest/gtest.h>

#include <map>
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

TEST(CloseSignalsTest, ASignalAfterTheWindowHasGoneChangesNothing) {
  FakeSignalLoop loop;
  RunningFlag running = make_running_flag();
  {
    ClosingWindow main;
    running = main.running;
    close_on_signals(loop, main.window);
  }
  for (const auto& row : kCloseSignalCases) {
    EXPECT_TRUE(loop.deliver(row.signal_number)) << row.name;
  }
  EXPECT_TRUE(running->load());
}

}  // namespace
}  // namespace korvel
