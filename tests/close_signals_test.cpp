/*
 * Checks how SIGTERM, SIGHUP and SIGINT lead to the main window's close. The first tests stay in
 * this process: close_on_signals registers callbacks on a fake loop, a test delivers a number, and
 * the fake window records the script, the close request and the delayed job that follow. The later
 * tests send real signals and so run their bodies inside in_a_child_process, where a body returns
 * the problems it found as text and an empty text means success. In those bodies any thread that
 * must not block the signals is started before catch_close_signals, and the signal is sent after
 * it.
 */
#include "shell/close_signals.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/window_event_handler.h"
#include "base/signal_catcher.h"
#include "support/child_process.h"
#include "support/fake_shell_window.h"

namespace korvel {
namespace {

using korvel::testing::in_a_child_process;

using testing::FakeShellWindow;

// The main loop as far as signals go: it keeps the watches and runs them when a test delivers a
// signal, as the loop does at its next turn.
class FakeSignalLoop : public SignalWatch {
 public:
  // Callbacks for the same number add up in the order they were registered; a later one does not
  // replace an earlier one.
  void watch(int signal_number, std::function<void()> on_signal) override {
    watches_[signal_number].push_back(std::move(on_signal));
  }
  // False when nothing watches `signal_number`: the process would get the default handling.
  bool deliver(int signal_number) {
    // Looked up with find because operator[] would insert an empty list, and the next delivery of
    // that number would then wrongly count as watched.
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
  // The members below have initialisers, so the window, the tracking state and the running flag
  // exist before this body hands them to the handler. The tests then see the handler's effects
  // through the same shared objects.
  ClosingWindow() {
    window->on_window_event(make_window_event_handler(
        {window, std::nullopt, "https://learn.example", tracking, running}));
  }
  std::shared_ptr<FakeShellWindow> window = std::make_shared<FakeShellWindow>();
  SharedTracking tracking = std::make_shared<Guarded<TrackingState>>();
  RunningFlag running = make_running_flag();
};

// The rows drive both the fake deliveries and the real signals, so a signal added here is picked
// up by the loops below. The name is used for failure messages.
const struct {
  int signal_number;
  const char* name;
} kCloseSignalCases[] = {
    {SIGTERM, "SIGTERM: log-out, shut-down"},
    {SIGHUP, "SIGHUP: the terminal went"},
    {SIGINT, "SIGINT: Ctrl+C"},
};

// The fake window stores the delayed job instead of running it, so the test can look at the state
// during the grace time and then end that time by hand, without waiting.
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
    // Fatal on failure, because the next lines index the first job.
    ASSERT_EQ(main.window->delayed().size(), 1u);
    EXPECT_EQ(main.window->delayed()[0].delay, kCloseGrace);

    // Running the job stands for the end of the grace time: the running flag drops and the window
    // closes, both of which were still untouched just above.
    main.window->delayed()[0].job();
    EXPECT_FALSE(main.running->load());
    EXPECT_TRUE(main.window->closed());
  }
}

// The loops cover nine pairs, a repeat of the same signal included. With SIGTERM first, the window
// gets SIGTERM, SIGTERM, SIGHUP and SIGINT, and must still end up with one script and one delayed
// job.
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
  // A false result means that close_on_signals registered no watch for the number.
  for (int other : {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD, SIGALRM}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(loop.deliver(other));
  }
  EXPECT_EQ(main.window->close_requests(), 0);
  EXPECT_TRUE(main.window->scripts().empty());
}

// The loop outlives the window here, so the registered callbacks run after the window is gone and
// have to cope with that.
TEST(CloseSignalsTest, TheWatchNeitherKeepsTheWindowNorTripsOverItsEnd) {
  FakeSignalLoop loop;
  std::weak_ptr<FakeShellWindow> gone;
  {
    ClosingWindow main;
    // A weak pointer adds no owner, so it expires once the last real owner is gone.
    gone = main.window;
    close_on_signals(loop, main.window);
  }
  // This would fail if a callback held a shared pointer to the window, or if the window and its
  // handler kept each other alive.
  EXPECT_TRUE(gone.expired()) << "the watch keeps the window alive";
  for (const auto& row : kCloseSignalCases) {
    EXPECT_TRUE(loop.deliver(row.signal_number)) << row.name;
  }
}

// The wait status of a shell that sends `signal_number` to itself and then exits with 7, started
// from the calling thread as the web view starts its helper processes.
int status_of_a_shell_signalling_itself(int signal_number) {
  // The shell replaces `$$` with its own process id. If the signal is blocked, the shell goes on
  // and exits with 7; if it has its default effect, the wait status reports a death by that signal
  // instead.
  std::string script = "kill -" + std::to_string(signal_number) + " $$; exit 7";
  char shell[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {shell, dash_c, script.data(), nullptr};
  pid_t child = -1;
  // No spawn attributes are passed, so the shell inherits the signal mask of the calling thread.
  // That inheritance is what the caller measures.
  if (posix_spawnp(&child, "sh", nullptr, nullptr, argv, environ) != 0) {
    // A status of -1 reads as neither a normal exit nor a death by signal, so both checks that use
    // it report a failed start as a problem.
    return -1;
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

// The signal numbers the handler wrote to its pipe so far.
std::vector<int> numbers_in_the_pipe() {
  std::vector<int> numbers;
  unsigned char byte;
  // Each byte is one signal number. The loop needs a non-blocking read end: on an empty pipe the
  // read has to return at once rather than wait.
  while (::read(caught_signal_pipe(), &byte, 1) == 1) {
    numbers.push_back(byte);
  }
  return numbers;
}

// The signal numbers waiting for a signalfd over the caught signals.
std::vector<int> numbers_in_a_signalfd() {
  // A signalfd hands out signals that are blocked and still pending, so it may be opened after the
  // signal was sent. A signal that a handler already took does not show up here.
  const sigset_t caught = caught_signals();
  const int fd = signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC);
  std::vector<int> numbers;
  signalfd_siginfo received;
  while (::read(fd, &received, sizeof received) == static_cast<ssize_t>(sizeof received)) {
    numbers.push_back(static_cast<int>(received.ssi_signo));
  }
  ::close(fd);
  return numbers;
}

// Returns an empty text on a match, so results can simply be appended. For example, seeing 15
// where nothing was expected gives "pipe: saw 15, expected; ".
std::string expect_numbers(const char* where, const std::vector<int>& seen,
                           const std::vector<int>& expected) {
  if (seen == expected) {
    return {};
  }
  std::string text = std::string(where) + ": saw";
  for (int number : seen) {
    text += " " + std::to_string(number);
  }
  text += ", expected";
  for (int number : expected) {
    text += " " + std::to_string(number);
  }
  return text + "; ";
}

// Blocks nothing, as the thread that the web engine starts before main() does, and stays until
// the process ends.
void start_a_thread_that_blocks_nothing() {
  // A new thread copies the signal mask of its creator, so this has to run before
  // catch_close_signals blocks anything. The loop is needed because pause returns whenever a
  // handler has run.
  std::thread([] {
    for (;;) {
      ::pause();
    }
  }).detach();
}

TEST(CloseSignalsTest, ASignalForTheProcessIsCaughtWhicheverThreadTheKernelPicks) {
  const struct {
    bool thread_that_blocks_nothing;
    const char* name;
  } kThreadCases[] = {
      {true, "a library's thread from before main(): the handler writes to the pipe"},
      {false, "only threads that block them: the signal waits for the signalfd"},
  };
  for (const auto& threads : kThreadCases) {
    for (const auto& row : kCloseSignalCases) {
      SCOPED_TRACE(std::string(threads.name) + ", " + row.name);
      // Handlers and masks outlast a test body, so a child process keeps them away from the other
      // tests.
      EXPECT_EQ(in_a_child_process([&]() -> std::string {
                  if (threads.thread_that_blocks_nothing) {
                    start_a_thread_that_blocks_nothing();
                  }
                  catch_close_signals();
                  if (close_signal_arrived()) {
                    return "a signal arrived before any was sent; ";
                  }
                  ::kill(::getpid(), row.signal_number);
                  ::usleep(50'000);  // delivery to another thread is not synchronous
                  std::string problems;
                  // Asked before the two reads below, which take the signal out of the pipe or off
                  // the pending set.
                  if (!close_signal_arrived()) {
                    problems += "the signal was not noted; ";
                  }
                  std::vector<int> in_pipe = numbers_in_the_pipe();
                  std::vector<int> in_signalfd = numbers_in_a_signalfd();
                  // The signal must turn up once in one channel and not at all in the other.
                  // SIGTERM with an open thread, for instance, means 15 in the pipe and an empty
                  // signalfd.
                  const std::vector<int> once{row.signal_number};
                  if (threads.thread_that_blocks_nothing) {
                    problems += expect_numbers("pipe", in_pipe, once);
                    problems += expect_numbers("signalfd", in_signalfd, {});
                  } else {
                    problems += expect_numbers("pipe", in_pipe, {});
                    problems += expect_numbers("signalfd", in_signalfd, once);
                  }
                  return problems;
                }),
                "");
    }
  }
}

TEST(CloseSignalsTest, ASignalInheritedAsIgnoredStaysIgnored) {
  for (const auto& row : kCloseSignalCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                // As `nohup` or a shell's background job leaves it.
                std::signal(row.signal_number, SIG_IGN);
                // With a thread that does not block the signal, a wrongly installed handler would
                // run at once instead of leaving the signal pending.
                start_a_thread_that_blocks_nothing();
                catch_close_signals();
                ::kill(::getpid(), row.signal_number);
                ::usleep(50'000);
                std::string problems;
                const sigset_t caught = caught_signals();
                // Passing no new action makes sigaction report the current one without changing
                // it.
                struct sigaction now {};
                ::sigaction(row.signal_number, nullptr, &now);
                if (now.sa_handler != SIG_IGN) {
                  problems += "no longer ignored; ";
                }
                if (sigismember(&caught, row.signal_number) == 1) {
                  problems += "listed as caught; ";
                }
                if (close_signal_arrived()) {
                  problems += "taken as a request to close; ";
                }
                // The other two are still caught.
                for (const auto& other : kCloseSignalCases) {
                  if (other.signal_number != row.signal_number &&
                      sigismember(&caught, other.signal_number) != 1) {
                    problems += std::string(other.name) + " not caught; ";
                  }
                }
                return problems;
              }),
              "");
  }
}

TEST(CloseSignalsTest, BlockedForTheProgramAndTheHelperProcessesItStarts) {
  EXPECT_EQ(in_a_child_process([]() -> std::string {
              catch_close_signals();
              std::string problems;
              // Started after the signals are blocked, so it inherits that mask, and the shells it
              // starts inherit it in turn. The join below makes it fine to share `problems`
              // without a lock.
              std::thread([&] {
                sigset_t blocked;
                // With no set given, this changes nothing and just reads the thread's mask.
                pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
                for (const auto& row : kCloseSignalCases) {
                  if (sigismember(&blocked, row.signal_number) != 1) {
                    problems += std::string("not blocked in a later thread: ") + row.name + "; ";
                  }
                  const int status = status_of_a_shell_signalling_itself(row.signal_number);
                  if (!WIFEXITED(status) || WEXITSTATUS(status) != 7) {
                    problems += std::string("a helper process died of ") + row.name + "; ";
                  }
                }
                if (sigismember(&blocked, SIGUSR1) == 1) {
                  problems += "SIGUSR1 blocked too; ";
                }
                // The counter-check: a signal outside the close set still kills the shell, which
                // also shows that the script really sends what it is told to.
                const int status = status_of_a_shell_signalling_itself(SIGUSR1);
                if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGUSR1) {
                  problems += "a helper process kept SIGUSR1 from its default; ";
                }
              }).join();
              return problems;
            }),
            "");
}

}  // namespace
}  // namespace korvel
