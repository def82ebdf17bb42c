#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Sent to the program alone, a close signal takes the same way out as the window's close
// button: the page gets its closing event and its half second, and saves its open session.
TEST(CloseSignalsTest, ASignalClosesThroughThePageWhichSavesItsOpenSession) {
  NoSessionBus no_bus;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  // Its own process group, which the web view's helper processes join, like a session's.
  auto program = ProgramProcess::spawn({"setsid", KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  // The page stores a fresh record as soon as it runs; its session counts from its start.
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  ASSERT_EQ(nlohmann::json::parse(read_file(record_file))["sessions"], nlohmann::json::array());
  move_the_pointer_for(6s);

  const auto signalled = std::chrono::steady_clock::now();
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(10s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  // The page's half second came first; a hang would go far beyond the upper bound.
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);

  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
  const nlohmann::json& session = record["sessions"][0];
  EXPECT_GE(session["duration"].get<int>(), 6) << record.dump();
  EXPECT_FALSE(session["end_time"].is_null()) << record.dump();
  EXPECT_EQ(record["total_unsync_time"], session["duration"]);
}

std::string signal_names(const std::vector<int>& numbers) {
  std::string names;
  for (int number : numbers) {
    names += (names.empty() ? "" : "+") + std::string(sigabbrev_np(number));
  }
  return names;
}

std::string numbers_text(const std::vector<int>& numbers) {
  std::string text;
  for (int number : numbers) {
    text += (text.empty() ? "" : ",") + std::to_string(number);
  }
  return text;
}

const std::vector<int> kAllCloseSignals{SIGTERM, SIGHUP, SIGINT};

// One moment of the program's life at which close signals come.
struct SignalMoment {
  const char* name;
  // The preloaded shim's moment (tests/e2e/shims/signal_moment_shim.c); null: the test sends
  // the signals itself, 200 ms after the close it started.
  const char* shim_moment;
  std::vector<int> signals;
  // The page ran and the learner used it for a few seconds before the test asked to close.
  bool session;
  // A signal the program inherits as ignored (0: none), as `nohup` or a background job leaves it:
  // the first close signal the test sends.
  int inherited_as_ignored = 0;
};

void PrintTo(const SignalMoment& moment, std::ostream* out) {
  *out << moment.name;
}

class SignalMomentTest : public ::testing::TestWithParam<SignalMoment> {};

TEST_P(SignalMomentTest, EndsWithStatusZeroAndSavesTheRunningSession) {
  const SignalMoment& row = GetParam();
  NoSessionBus no_bus;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  std::vector<std::string> argv{KORVEL_BINARY};
  if (row.inherited_as_ignored != 0) {
    argv = {"sh", "-c", "trap '' " + std::to_string(row.inherited_as_ignored) + "; exec \"$0\"",
            KORVEL_BINARY};
  }
  std::vector<std::string> environment = preloading(KORVEL_SIGNAL_MOMENT_SHIM);
  if (row.shim_moment != nullptr) {
    environment.push_back(std::string("KORVEL_SIGNAL_MOMENT=") + row.shim_moment);
    environment.push_back("KORVEL_SIGNAL_NUMBERS=" + numbers_text(row.signals));
  }
  auto program = ProgramProcess::spawn(argv, environment);
  ASSERT_TRUE(program);

  if (row.session) {
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    ASSERT_TRUE(wait_for_file(record_file, 30s));
    move_the_pointer_for(6s);
    // A signal inherited as ignored closes the program as any close signal does: its helpers
    // would not inherit the ignore.
    program->send_signal(row.inherited_as_ignored != 0 ? row.inherited_as_ignored : SIGTERM);
    if (row.shim_moment == nullptr) {
      std::this_thread::sleep_for(200ms);
      for (int signal_number : row.signals) {
        program->send_signal(signal_number);
      }
    }
  }
  const auto status = program->wait_for_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const std::vector<std::string> lines = program->all_lines(2s);
  if (row.shim_moment != nullptr) {
    // The moment was reached and the signals went out then, or the row proves nothing.
    const std::string fired = std::string("signal moment ") + row.shim_moment + ": sending ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(fired); }))
        << "the shim never fired at " << row.shim_moment;
  }
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;

  std::string stored = "no session ran";
  if (row.session) {
    const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
    ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
    const nlohmann::json& session = record["sessions"][0];
    EXPECT_GE(session["duration"].get<int>(), 6) << record.dump();
    EXPECT_FALSE(session["end_time"].is_null()) << record.dump();
    stored = "session of " + session["duration"].dump() + " s saved (6 s of use)";
  }
  const std::string exit_text = WIFEXITED(*status)
                                    ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                    : "killed by " + std::string(sigabbrev_np(WTERMSIG(*status)));
  std::cout << "| " << row.name << " | " << signal_names(row.signals) << " | " << exit_text << " | "
            << stored << " |" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    TheProgramsLife, SignalMomentTest,
    ::testing::Values(
        SignalMoment{"start-up, before the window", "start-up", {SIGTERM}, false},
        SignalMoment{"window built, before the setup step", "window-built", {SIGHUP}, false},
        SignalMoment{"during the setup step", "setup", {SIGINT}, false},
        SignalMoment{"during the close's half second", nullptr, kAllCloseSignals, true},
        SignalMoment{"after the loop ended (window gone)", "loop-ended", kAllCloseSignals, true},
        SignalMoment{"main()'s last line", "last-line", kAllCloseSignals, true},
        SignalMoment{"SIGHUP inherited as ignored (nohup)", nullptr, {}, true, SIGHUP},
        SignalMoment{"SIGINT inherited as ignored (background job)", nullptr, {}, true, SIGINT},
        SignalMoment{"SIGTERM inherited as ignored", nullptr, {}, true, SIGTERM}),
    [](const ::testing::TestParamInfo<SignalMoment>& info) { return case_name(info.param.name); });

}  // namespace

// Every helper process of the web view blocks no close signal, so each can be ended by one: the
// page process and the network process end on SIGTERM sent to them alone, and the program goes
// on, bringing its page back as after a crash.
TEST(CloseSignalsTest, HelperProcessesBlockNoCloseSignalAndEndOnSigterm) {
  NoSessionBus no_bus;
  TempHome home;
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  ASSERT_TRUE(wait_for_file(home.data_dir() / "time_data.json", 30s));

  std::vector<ProcessEntry> helpers = descendants_of(program->pid());
  ASSERT_FALSE(named(helpers, "WebKitWebProces").empty()) << "no page process";
  ASSERT_FALSE(named(helpers, "WebKitNetworkPr").empty()) << "no network process";
  std::uint64_t close_signals = 0;
  for (int signal_number : kAllCloseSignals) {
    close_signals |= signal_bit(signal_number);
  }
  for (const ProcessEntry& helper : helpers) {
    std::cout << "| " << helper.pid << " | " << helper.name << " | SigBlk " << std::hex
              << helper.blocked << std::dec << " |" << std::endl;
    EXPECT_EQ(helper.blocked & close_signals, 0u) << helper.name << " blocks close signals";
  }

  for (const char* name : {"WebKitWebProces", "WebKitNetworkPr"}) {
    SCOPED_TRACE(name);
    const std::vector<pid_t> targets = named(descendants_of(program->pid()), name);
    ASSERT_FALSE(targets.empty());
    for (pid_t pid : targets) {
      ::kill(pid, SIGTERM);
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(100ms);
      const std::vector<pid_t> now = named(descendants_of(program->pid()), name);
      ended = std::none_of(targets.begin(), targets.end(), [&](pid_t pid) {
        return std::find(now.begin(), now.end(), pid) != now.end();
      });
    }
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_FALSE(program->has_ended()) << "the program ended with its helper";
  }
  // The page came back in a new page process.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (named(descendants_of(program->pid()), "WebKitWebProces").empty() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_FALSE(named(descendants_of(program->pid()), "WebKitWebProces").empty())
      << "no page process after the restart";
  EXPECT_FALSE(program->has_ended());
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
}

// A close whose main loop hangs still ends, after the record writes it had received (the page's
// save from the close's half second): 10 s after the close signal, or at once on a second close
// signal.
const struct {
  const char* name;
  int second_signal;  // 0: none
  std::chrono::milliseconds at_least;
  std::chrono::milliseconds below;
  int exit_status;
  const char* said;
} kStuckCloseCases[] = {
    {"no further signal: the bound ends it", 0, 9500ms, 13s, 1,
     "The close was still running after 10000 ms"},
    {"a second close signal ends it", SIGINT, 450ms, 5s, 0,
     "A second close signal came while closing"},
};

TEST(CloseSignalsTest, AStuckCloseEndsWithinItsBoundAfterTheRecordWrites) {
  NoSessionBus no_bus;
  for (const auto& row : kStuckCloseCases) {
    SCOPED_TRACE(row.name);
    TempHome home;
    const auto record_file = home.data_dir() / "time_data.json";
    std::vector<std::string> environment = preloading(KORVEL_SIGNAL_MOMENT_SHIM);
    environment.push_back("KORVEL_STUCK_CLOSE=1");
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, environment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    ASSERT_TRUE(wait_for_file(record_file, 30s));
    move_the_pointer_for(6s);

    const auto signalled = std::chrono::steady_clock::now();
    program->send_signal(SIGTERM);
    ASSERT_TRUE(program->wait_for_line("stuck close", 10s)) << "the close never reached the shim";
    if (row.second_signal != 0) {
      program->send_signal(row.second_signal);
    }
    const auto status = program->wait_for_exit(20s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value()) << "the stuck close was never ended";
    std::cout << "stuck close, " << row.name << ": ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms"
              << std::endl;
    EXPECT_GE(took, row.at_least);
    EXPECT_LT(took, row.below);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == row.exit_status)
        << "wait status " << *status;
    EXPECT_TRUE(program->wait_for_line(row.said, 1s)) << row.said;
    const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
    ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
    EXPECT_GE(record["sessions"][0]["duration"].get<int>(), 6) << record.dump();
  }
}

// Started with standard input and output closed, as a launcher or service manager may start it:
// the signal pipe must not take their numbers, or everything the program printed would be read
// as signals. Its home holds a byte 15 (SIGTERM's number) in its name, and its lock file cannot
// be made (a folder stands in its place), so the program's own error line about the lock prints
// that byte; the program goes on, and what it prints goes to the null device opened in place of
// the closed output.
TEST(CloseSignalsTest, StartedWithInputAndOutputClosedAPrintedByte15ClosesNothing) {
  NoSessionBus no_bus;
  TempHome temp;
  const std::filesystem::path home = temp.path() / "learner\x0fhome";
  const std::filesystem::path data_dir = home / ".local" / "share" / "korvel";
  std::filesystem::create_directories(data_dir / "korvel.lock");
  auto program = ProgramProcess::spawn({"sh", "-c", "exec \"$0\" <&- >&-", KORVEL_BINARY},
                                       {"HOME=" + home.string()});
  ASSERT_TRUE(program);
  // Its output goes nowhere the test sees: the page storing its first record shows it runs.
  ASSERT_TRUE(wait_for_file(data_dir / "time_data.json", 60s))
      << "the program never got as far as its page";
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(program->has_ended()) << "the printed byte closed the program";
  // The null device stands in for the closed streams.
  for (const int fd : {0, 1}) {
    const std::filesystem::path link =
        "/proc/" + std::to_string(program->pid()) + "/fd/" + std::to_string(fd);
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error), "/dev/null") << link;
  }
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
}

}  // namespace korvel::testing
