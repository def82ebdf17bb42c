/*
 * Starts the real program as a child process in a temporary home, sends it close signals and
 * checks that it exits cleanly with the learner's session stored in time_data.json. The first test
 * times an ordinary close for several signals, sent to the process group or to the program alone.
 * The second places signals at chosen moments of the program's life, mostly through a preloaded
 * shim steered by environment variables, and prints a summary row for each. Both read the saved
 * session only after the process has ended, so they see what the close left on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/learner_input.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

enum class Target { kProcess, kProcessGroup };

const struct {
  int signal_number;
  Target target;
  const char* name;
} kCloseSignalCases[] = {
    {SIGTERM, Target::kProcessGroup, "SIGTERM to every process, as at log-out"},
    {SIGHUP, Target::kProcessGroup, "SIGHUP to the group, as when the terminal goes"},
    {SIGINT, Target::kProcessGroup, "SIGINT to the group, as for Ctrl+C"},
    {SIGTERM, Target::kProcess, "SIGTERM to the program alone"},
};

TEST(CloseSignalsTest, ASignalClosesThroughThePageWhichSavesItsOpenSession) {
  NoSessionBus no_bus;
  for (const auto& row : kCloseSignalCases) {
    SCOPED_TRACE(row.name);
    TempHome home;
    const auto record_file = home.data_dir() / "time_data.json";
    // Its own process group, which the web view's helper processes join, like a session's.
    auto program = ProgramProcess::spawn({"setsid", KORVEL_BINARY}, {});
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    // The page stores a fresh record as soon as it runs; its session counts from its start.
    ASSERT_TRUE(wait_for_file(record_file, 30s));
    // An empty list here shows that the one session found after the exit was stored later in this
    // run.
    ASSERT_EQ(nlohmann::json::parse(read_file(record_file))["sessions"], nlohmann::json::array());
    move_the_pointer_for(6s);

    // Taken before the signal goes out, so that the measured time covers the whole close.
    const auto signalled = std::chrono::steady_clock::now();
    if (row.target == Target::kProcessGroup) {
      program->send_signal_to_group(row.signal_number);
    } else {
      program->send_signal(row.signal_number);
    }
    // The wait is longer than the 5 s bound below, so a close of 7 s, say, fails on its timing and
    // is not reported as a program that did not end.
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
    // With a single session, the unsynced total has to equal that session's duration.
    EXPECT_EQ(record["total_unsync_time"], session["duration"]);
  }
}

// Joins short names for the summary row: {SIGTERM, SIGHUP} gives "TERM+HUP". The numbers must be
// real signals, since sigabbrev_np returns null for others and a std::string cannot be built from
// null.
std::string signal_names(const std::vector<int>& numbers) {
  std::string names;
  for (int number : numbers) {
    names += (names.empty() ? "" : "+") + std::string(sigabbrev_np(number));
  }
  return names;
}

// Builds the list handed to the shim: on Linux {SIGTERM, SIGHUP, SIGINT} becomes "15,1,2", and an
// empty list gives an empty text.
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
  // Sent at the moment above. In rows with a session they come in addition to the SIGTERM with
  // which the test starts the close.
  std::vector<int> signals;
  // The page ran and the learner used it for a few seconds before the test asked to close.
  bool session;
  // A signal the program inherits as ignored (0: none), as `nohup` or a background job leaves it.
  int inherited_as_ignored = 0;
};

class SignalMomentTest : public ::testing::TestWithParam<SignalMoment> {};

// Rows without a session get no signal from the test itself, so the shim's signals have to end the
// program. Rows with one are closed by the test's SIGTERM, and the listed signals arrive before or
// after it, depending on the moment.
TEST_P(SignalMomentTest, EndsWithStatusZeroAndSavesTheRunningSession) {
  const SignalMoment& row = GetParam();
  NoSessionBus no_bus;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  std::vector<std::string> argv{KORVEL_BINARY};
  if (row.inherited_as_ignored != 0) {
    // An ignored signal stays ignored across exec, so the shell sets this up and then replaces
    // itself with the program, whose path it receives as $0. The process id stays the same, so
    // later signals reach the program and not a shell. For SIGHUP, number 1, the script is: trap
    // '' 1; exec "$0".
    argv = {"sh", "-c", "trap '' " + std::to_string(row.inherited_as_ignored) + "; exec \"$0\"",
            KORVEL_BINARY};
  }
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> environment{
      std::string("LD_PRELOAD=") + KORVEL_SIGNAL_MOMENT_SHIM,
      // The preload comes before a sanitizer build's runtime; that is fine for this shim.
      "ASAN_OPTIONS=" + std::string(asan_options ? asan_options : "") +
          ":verify_asan_link_order=0"};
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
    // The shim is set to send this signal during setup already; here it comes again while the page
    // runs. The 1.5 s exceed the half second that the page takes to close, so a close wrongly
    // started has time to show.
    if (row.inherited_as_ignored != 0) {
      program->send_signal(row.inherited_as_ignored);
      std::this_thread::sleep_for(1500ms);
      ASSERT_FALSE(program->has_ended()) << "an inherited ignore was not kept";
    }
    program->send_signal(SIGTERM);
    if (row.shim_moment == nullptr) {
      std::this_thread::sleep_for(200ms);
      for (int signal_number : row.signals) {
        program->send_signal(signal_number);
      }
    }
  }
  // Rows without a session come here straight after the spawn, so this limit has to cover their
  // whole start-up as well.
  const auto status = program->wait_for_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const std::vector<std::string> lines = program->all_lines(2s);
  if (row.shim_moment != nullptr) {
    // The moment was reached and the signals went out then, or the row proves nothing.
    const std::string fired = std::string("signal moment ") + row.shim_moment + ": sent ";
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
  // The kind of end is tested first, because WEXITSTATUS has a meaning only after a normal exit
  // and WTERMSIG only after death by a signal. A plain zero gives "exit status 0", a death by
  // SIGTERM "killed by TERM".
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
        SignalMoment{"SIGHUP inherited as ignored (nohup)", "setup", {SIGHUP}, true, SIGHUP},
        SignalMoment{
            "SIGINT inherited as ignored (background job)", "setup", {SIGINT}, true, SIGINT}),
    [](const ::testing::TestParamInfo<SignalMoment>& info) {
      // GoogleTest does not accept spaces or punctuation in these names and needs them unique, so
      // only letters and digits are kept: "main()'s last line" becomes "mainslastline". Two rows
      // must therefore differ in more than punctuation.
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
          name += *c;
        }
      }
      return name;
    });

}  // namespace
}  // namespace korvel::testing
