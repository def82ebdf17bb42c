// The process the caller starts stays in the caller's process group and supervises the program,
// which runs in a group of its own with the web view's helpers: observed from outside, in /proc.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kMarker[] = "KORVEL_SUPERVISOR=";

bool environment_holds_marker(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  const std::string environment((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  return environment.starts_with(kMarker) ||
         environment.find(std::string(1, '\0') + kMarker) != std::string::npos;
}

bool readable_environment(pid_t pid) {
  return std::ifstream("/proc/" + std::to_string(pid) + "/environ").good();
}

enum class Caller { kInItsGroup, kSessionLeader };

const struct {
  const char* name;
  Caller caller;
  // A marker already in the environment that names some process other than the real parent.
  bool stray_marker;
} kStartCases[] = {
    {"started in the caller's group", Caller::kInItsGroup, false},
    {"a session leader, through setsid", Caller::kSessionLeader, false},
    {"a marker naming another process", Caller::kInItsGroup, true},
};

// However it is started, the program leads a group of its own in the caller's session, its
// helpers are in that group, the caller's group holds the supervisor alone, and no helper
// inherits the marker. The program ignores SIGTTOU, the supervisor does not.
TEST(SupervisorTest, TheProgramAndItsHelpersRunInAGroupOfTheirOwn) {
  NoSessionBus no_bus;
  for (const auto& row : kStartCases) {
    SCOPED_TRACE(row.name);
    TempHome home;
    std::vector<std::string> argv{KORVEL_BINARY};
    if (row.caller == Caller::kSessionLeader) {
      argv.insert(argv.begin(), "setsid");
    }
    std::vector<std::string> environment;
    if (row.stray_marker) {
      environment.push_back(kMarker + std::to_string(::getppid()));
    }
    auto program = ProgramProcess::spawn(argv, environment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    ASSERT_TRUE(wait_for_file(home.data_dir() / "time_data.json", 30s));

    const std::optional<ProcessEntry> supervisor = process_entry(program->pid());
    ASSERT_TRUE(supervisor.has_value());
    const std::optional<pid_t> supervised = supervised_program(program->pid(), 10s);
    ASSERT_TRUE(supervised.has_value()) << "no program in a group of its own";
    const std::optional<ProcessEntry> runs = process_entry(*supervised);
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(supervisor->group,
              row.caller == Caller::kSessionLeader ? program->pid() : ::getpgrp());
    EXPECT_EQ(runs->group, runs->pid);
    EXPECT_NE(runs->group, supervisor->group);
    EXPECT_EQ(runs->session, supervisor->session);
    EXPECT_NE(runs->ignored & signal_bit(SIGTTOU), 0u) << "the program does not ignore SIGTTOU";
    EXPECT_EQ(supervisor->ignored & signal_bit(SIGTTOU), 0u);

    const std::vector<ProcessEntry> helpers = descendants_of(*supervised);
    ASSERT_FALSE(named(helpers, "WebKitNetworkPr").empty()) << "no network process";
    std::size_t environments_read = 0;
    for (const ProcessEntry& helper : helpers) {
      EXPECT_EQ(helper.group, runs->group) << helper.name << " left the program's group";
      if (readable_environment(helper.pid)) {
        ++environments_read;
        EXPECT_FALSE(environment_holds_marker(helper.pid)) << helper.name << " has the marker";
      }
    }
    EXPECT_GT(environments_read, 0u);

    program->send_signal(SIGTERM);
    const auto status = program->wait_for_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
    EXPECT_FALSE(process_entry(*supervised)) << "the program outlived its supervisor";
  }
}

// A parent that sets the marker to its own process id supervises the program itself: the program
// then runs as started, in the caller's group, and no supervisor is there.
TEST(SupervisorTest, AMarkerNamingTheRealParentLeavesTheProgramAsStarted) {
  NoSessionBus no_bus;
  TempHome home;
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {kMarker + std::to_string(::getpid())});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  ASSERT_TRUE(wait_for_file(home.data_dir() / "time_data.json", 30s));
  EXPECT_FALSE(supervised_program(program->pid(), 2s).has_value());
  const std::optional<ProcessEntry> runs = process_entry(program->pid());
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(runs->group, ::getpgrp());
  const std::vector<ProcessEntry> helpers = descendants_of(program->pid());
  ASSERT_FALSE(named(helpers, "WebKitNetworkPr").empty()) << "no network process";
  for (const ProcessEntry& helper : helpers) {
    if (readable_environment(helper.pid)) {
      EXPECT_FALSE(environment_holds_marker(helper.pid)) << helper.name << " has the marker";
    }
  }
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
}

// A close signal passed on while the copy is still starting (before its handler exists) waits
// for the handler and ends the start as the close signals' start-up row does, with status 0;
// given its default action, it would kill the program and then the supervisor.
TEST(SupervisorTest, ACloseSignalPassedOnWhileTheCopyStartsEndsTheStartWithStatusZero) {
  NoSessionBus no_bus;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    TempHome home;
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
    ASSERT_TRUE(program);
    // As soon as the copy exists: it has yet to load its libraries and reach main().
    std::optional<pid_t> supervised;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !supervised && std::chrono::steady_clock::now() < until;) {
      supervised = supervised_program(program->pid(), 0ms);
    }
    ASSERT_TRUE(supervised.has_value()) << "no supervised program";
    program->send_signal(signal_number);
    const auto status = program->wait_for_exit(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  }
}

// Killed by a signal it does not catch, the program ends its supervisor with the same signal, so
// the caller sees what happened to the program. (A close's exit status, 0 or 1, is passed on as
// the close signals' tests show.)
TEST(SupervisorTest, TheSupervisorEndsByTheSignalThatKilledTheProgram) {
  NoSessionBus no_bus;
  for (const int signal_number : {SIGKILL, SIGUSR2}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    TempHome home;
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    const std::optional<pid_t> supervised = supervised_program(program->pid(), 10s);
    ASSERT_TRUE(supervised.has_value()) << "no supervised program";
    ::kill(*supervised, signal_number);
    const auto status = program->wait_for_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the supervisor did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
        << "wait status " << *status;
    EXPECT_FALSE(WCOREDUMP(*status)) << "the supervisor dumped core";
  }
}

// In a terminal set to stop background writers (`stty tostop`), the program, in a background
// group of the terminal's session, still prints: its first line reaches the terminal. Ctrl+C (the
// terminal's SIGINT to its foreground group, the supervisor's) closes it through the page.
TEST(SupervisorTest, InATerminalThatStopsBackgroundWritersTheProgramPrintsAndClosesOnCtrlC) {
  NoSessionBus no_bus;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  // `script` runs the command in a new session on a terminal of its own and copies what the
  // terminal shows to its output; -e ends it with the command's status.
  auto terminal = ProgramProcess::spawn(
      {"script", "-qfec", std::string("stty tostop; exec ") + KORVEL_BINARY, "/dev/null"}, {});
  ASSERT_TRUE(terminal);
  ASSERT_TRUE(terminal->wait_for_line("Device Info: ", 60s))
      << "the program's line never reached the terminal";
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  std::optional<pid_t> supervisor;
  for (const ProcessEntry& process : descendants_of(terminal->pid())) {
    if (process.parent == terminal->pid()) {
      supervisor = process.pid;
    }
  }
  ASSERT_TRUE(supervisor.has_value()) << "no supervisor below the terminal";
  const std::optional<pid_t> supervised = supervised_program(*supervisor, 10s);
  ASSERT_TRUE(supervised.has_value()) << "no supervised program";
  move_the_pointer_for(6s);

  // The terminal's foreground group, as /proc/<pid>/stat gives it (tpgid, the 8th field).
  std::ifstream stat_file("/proc/" + std::to_string(*supervisor) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                         std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0, group = 0, session = 0, terminal_number = 0, foreground = 0;
  fields >> state >> parent >> group >> session >> terminal_number >> foreground;
  ASSERT_EQ(foreground, group) << "the supervisor's group is not the terminal's foreground";
  ::kill(-foreground, SIGINT);

  const auto status = terminal->wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  EXPECT_FALSE(process_entry(*supervised)) << "the program outlived its terminal";
  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
  EXPECT_GE(record["sessions"][0]["duration"].get<int>(), 6) << record.dump();
  EXPECT_FALSE(record["sessions"][0]["end_time"].is_null()) << record.dump();
}

// When the supervised copy cannot be started, the program says so in one line and runs
// unsupervised, as it did before there was a supervisor: it sets up, and a close signal closes it
// through the page with status 0.
TEST(SupervisorTest, WhenTheCopyCannotStartTheProgramRunsUnsupervised) {
  NoSessionBus no_bus;
  static const struct {
    const char* step;
    const char* said;
  } cases[] = {
      {"fork", "korvel: running without a supervisor (fork: Resource temporarily unavailable)"},
      {"setpgid", "korvel: running without a supervisor (setpgid: Operation not permitted)"},
      {"exec", "korvel: running without a supervisor (exec: Permission denied)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.step);
    TempHome home;
    const auto record_file = home.data_dir() / "time_data.json";
    std::vector<std::string> environment = preloading(KORVEL_COPY_FAILURE_SHIM);
    environment.push_back(std::string("KORVEL_FAIL_COPY_STEP=") + row.step);
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, environment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    EXPECT_TRUE(program->wait_for_line(row.said, 1s)) << row.said;
    ASSERT_TRUE(wait_for_file(record_file, 30s));
    EXPECT_FALSE(supervised_program(program->pid(), 1s).has_value());
    const std::vector<ProcessEntry> helpers = descendants_of(program->pid());
    EXPECT_FALSE(named(helpers, "WebKitWebProces").empty()) << "no page process";
    move_the_pointer_for(6s);

    program->send_signal(SIGTERM);
    const auto status = program->wait_for_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
    const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
    ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
    EXPECT_GE(record["sessions"][0]["duration"].get<int>(), 6) << record.dump();
    std::size_t said_it = 0;
    for (const std::string& line : program->all_lines(2s)) {
      said_it += line.starts_with("korvel: running without a supervisor");
    }
    EXPECT_EQ(said_it, 1u);
  }
}

}  // namespace
}  // namespace korvel::testing
