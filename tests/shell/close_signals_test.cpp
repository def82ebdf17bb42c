#include "shell/close_signals.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window_event_handler.h"
#include "base/signal_catcher.h"
#include "base/standard_streams.h"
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

// The signal numbers the handler wrote to its pipe so far.
std::vector<int> numbers_in_the_pipe() {
  std::vector<int> numbers;
  unsigned char byte;
  while (::read(caught_signal_pipe(), &byte, 1) == 1) {
    numbers.push_back(byte);
  }
  return numbers;
}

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
  std::thread([] {
    for (;;) {
      ::pause();
    }
  }).detach();
}

TEST(CloseSignalsTest, ASignalForTheProcessIsCaughtWhicheverThreadTheKernelPicks) {
  const struct {
    bool thread_that_blocks_nothing;
    bool started_blocked;
    const char* name;
  } kThreadCases[] = {
      {true, false, "a library's thread from before main() beside the main thread"},
      {false, false, "the main thread alone"},
      // A parent that blocked them (as this program once did for its helpers) passes the block
      // on; the handler must still hear of them.
      {false, true, "started with the signals blocked"},
  };
  for (const auto& threads : kThreadCases) {
    for (const auto& row : kCloseSignalCases) {
      SCOPED_TRACE(std::string(threads.name) + ", " + row.name);
      EXPECT_EQ(in_a_child_process([&]() -> std::string {
                  if (threads.started_blocked) {
                    sigset_t blocked;
                    sigemptyset(&blocked);
                    sigaddset(&blocked, row.signal_number);
                    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                  }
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
                  if (!close_signal_arrived()) {
                    problems += "the signal was not noted; ";
                  }
                  if (!wait_for_caught_signal(std::chrono::milliseconds(0))) {
                    problems += "the close watch was not woken; ";
                  }
                  if (wait_for_caught_signal(std::chrono::milliseconds(0))) {
                    problems += "the close watch was woken twice; ";
                  }
                  problems += expect_numbers("pipe", numbers_in_the_pipe(), {row.signal_number});
                  return problems;
                }),
                "");
    }
  }
}

// An ignore does not pass on to the helpers a handler would: a close signal inherited as ignored
// is caught like the others, so the program closes on the signal that ends its helpers.
TEST(CloseSignalsTest, ASignalInheritedAsIgnoredIsCaughtLikeTheOthers) {
  for (const auto& row : kCloseSignalCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                // As `nohup`, a shell's background job or a parent that ignored it leaves it.
                std::signal(row.signal_number, SIG_IGN);
                start_a_thread_that_blocks_nothing();
                catch_close_signals();
                ::kill(::getpid(), row.signal_number);
                ::usleep(50'000);
                std::string problems;
                const sigset_t caught = caught_signals();
                struct sigaction now {};
                ::sigaction(row.signal_number, nullptr, &now);
                if (now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL) {
                  problems += "no handler; ";
                }
                for (const auto& each : kCloseSignalCases) {
                  if (sigismember(&caught, each.signal_number) != 1) {
                    problems += std::string(each.name) + " not caught; ";
                  }
                }
                if (!close_signal_arrived()) {
                  problems += "not taken as a request to close; ";
                }
                problems += expect_numbers("pipe", numbers_in_the_pipe(), {row.signal_number});
                return problems;
              }),
              "");
  }
}

// The web view's page and network processes are started from the program's threads: whatever
// those block, the helpers block too, and a helper that blocks the close signals can be ended
// by none of them.
TEST(CloseSignalsTest, NothingBlockedForTheProgramOrTheHelperProcessesItStarts) {
  for (const bool started_blocked : {false, true}) {
    SCOPED_TRACE(started_blocked ? "started with them blocked" : "started as usual");
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                if (started_blocked) {
                  sigset_t blocked;
                  sigemptyset(&blocked);
                  for (const auto& row : kCloseSignalCases) {
                    sigaddset(&blocked, row.signal_number);
                  }
                  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                }
                catch_close_signals();
                std::string problems;
                std::thread([&] {
                  sigset_t blocked;
                  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
                  for (const auto& row : kCloseSignalCases) {
                    if (sigismember(&blocked, row.signal_number) == 1) {
                      problems += std::string("blocked in a later thread: ") + row.name + "; ";
                    }
                    const int status = status_of_a_shell_signalling_itself(row.signal_number);
                    if (!WIFSIGNALED(status) || WTERMSIG(status) != row.signal_number) {
                      problems += std::string("a helper process outlived ") + row.name +
                                  " (wait status " + std::to_string(status) + "); ";
                    }
                  }
                }).join();
                return problems;
              }),
              "");
  }
}

// A launcher or service manager may start the program with standard input and output closed.
// The pipe must not take their numbers: what the program prints would be read as signals, and
// a printed byte 15 would close the window.
TEST(CloseSignalsTest, StandardStreamsOpenFirstAndThePipeLiesAboveThem) {
  const struct {
    std::vector<int> closed;
    bool open_streams_first;
    const char* name;
  } cases[] = {
      {{0, 1}, true, "input and output closed, as main() starts"},
      {{0, 1, 2}, true, "all three closed, as main() starts"},
      {{0, 1}, false, "input and output closed, the pipe made before they are opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                for (const int fd : c.closed) {
                  ::close(fd);
                }
                if (c.open_streams_first) {
                  open_standard_streams();
                }
                catch_close_signals();
                if (!c.open_streams_first) {
                  open_standard_streams();
                }
                std::string problems;
                if (caught_signal_pipe() <= STDERR_FILENO) {
                  problems +=
                      "the pipe's read end is " + std::to_string(caught_signal_pipe()) + "; ";
                }
                for (const int fd : c.closed) {
                  char target[64] = "";
                  const std::string link = "/proc/self/fd/" + std::to_string(fd);
                  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
                  if (length <= 0 ||
                      std::string(target, static_cast<std::size_t>(length)) != "/dev/null") {
                    problems += "descriptor " + std::to_string(fd) + " is " + target + "; ";
                  }
                }
                // A platform's error body, printed as it came.
                const char byte = 15;
                (void)!::write(STDOUT_FILENO, &byte, 1);
                ::usleep(20'000);
                problems += expect_numbers("pipe", numbers_in_the_pipe(), {});
                if (close_signal_arrived()) {
                  problems += "a printed byte was taken for a signal; ";
                }
                return problems;
              }),
              "");
  }
}

// The close's own watch, which needs no main loop: the first close signal starts it, and a
// second one or the bound ends the program through `end_now`.
TEST(CloseSignalsTest, ASecondSignalOrAStuckCloseCutsTheCloseShort) {
  using std::chrono::milliseconds;
  const struct {
    std::vector<int> signals;
    milliseconds bound;
    const char* expected;  // what `end_now` heard, "" for nothing
    const char* name;
  } cases[] = {
      {{SIGTERM, SIGINT}, milliseconds(5000), "second signal", "a second signal while closing"},
      {{SIGHUP, SIGHUP}, milliseconds(5000), "second signal", "the same signal twice"},
      {{SIGTERM}, milliseconds(600), "too long", "a close still running at the bound"},
      {{}, milliseconds(600), "", "no signal: no close to watch"},
  };
  const milliseconds grace(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_a_child_process([&]() -> std::string {
                catch_close_signals();
                std::mutex mutex;
                std::condition_variable heard;
                std::string why;
                const auto started = std::chrono::steady_clock::now();
                cut_the_close_short(
                    [&](CloseCutShort cut) {
                      std::lock_guard lock(mutex);
                      why = cut == CloseCutShort::kSecondSignal ? "second signal" : "too long";
                      heard.notify_all();
                    },
                    grace, c.bound);
                for (const int signal_number : c.signals) {
                  ::kill(::getpid(), signal_number);
                  ::usleep(20'000);
                }
                std::unique_lock lock(mutex);
                heard.wait_for(lock, c.bound + milliseconds(1500), [&] { return !why.empty(); });
                const auto took = std::chrono::steady_clock::now() - started;
                std::string problems;
                if (why != c.expected) {
                  problems += "heard \"" + why + "\"; ";
                }
                if (!why.empty() && c.signals.size() == 1 && took < c.bound) {
                  problems += "cut short before the bound; ";
                }
                // The page's half second for its last save comes first, and nothing more.
                if (c.signals.size() == 2 && (took < grace || took > grace + milliseconds(700))) {
                  problems +=
                      "the second signal took effect after " +
                      std::to_string(std::chrono::duration_cast<milliseconds>(took).count()) +
                      " ms; ";
                }
                return problems;
              }),
              "");
  }
}

}  // namespace
}  // namespace korvel
