// Every way the desktop ends the shipped program, done as the desktop does it, against what the
// record keeps of the learner's time: a fresh home, the real window on the test's display, the
// program observed from outside. Where the close path can run with the page, everything is kept;
// where the page's process is ended with the program, at most the page's save cadence is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/identity.h"
#include "support/case_name.h"
#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/session_manager_stand_in.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// How far the record on disk may lag behind the learner while a session runs.
constexpr std::int64_t kSaveCadenceSeconds = 10;
// Rounding of the page's whole seconds at either end of the session.
constexpr std::int64_t kSlackSeconds = 2;
constexpr auto kUse = 25s;
// The exit status of a run that the display's end closed.
constexpr int kDisplayLostStatus = 69;

enum class End {
  kLogOut,                 // the session manager asks, then the session's processes get SIGTERM
  kSigtermToEveryProcess,  // as a session's scope is ended: every process at the same moment
  kDisplayKilled,          // the X server ends (an X11 log-out, a crash)
  kSigkillToEveryProcess,  // the scope killed outright
  kCtrlC,                  // the terminal's SIGINT to its foreground group
  kParentIgnoredSigterm,   // started by a parent that ignored SIGTERM, then SIGTERM to every one
  kInheritedDescriptors,   // 1,000 descriptors left open under `ulimit -n 1024`, closed as usual
};

const struct EndCase {
  const char* name;
  End end;
  bool keeps_everything;  // else all but the save cadence
  int exit_status;        // -1: killed by `killed_by`
  int killed_by = 0;
} kEnds[] = {
    {"log-out through the session manager", End::kLogOut, true, 0},
    {"SIGTERM to every process at once", End::kSigtermToEveryProcess, false, 0},
    {"the display server killed", End::kDisplayKilled, false, kDisplayLostStatus},
    {"SIGKILL to every process", End::kSigkillToEveryProcess, false, -1, SIGKILL},
    {"Ctrl+C in the terminal", End::kCtrlC, false, 0},
    {"a parent that ignored SIGTERM, SIGTERM to every process", End::kParentIgnoredSigterm, false,
     0},
    {"1,000 inherited descriptors, ulimit -n 1024", End::kInheritedDescriptors, true, 0},
};

void PrintTo(const EndCase& row, std::ostream* out) {
  *out << row.name;
}

// An X server for one row alone, which the row may kill; DISPLAY names it meanwhile.
class OwnDisplay {
 public:
  OwnDisplay() : saved_(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
    int ends[2];
    if (::pipe(ends) != 0) {
      return;
    }
    server_ = spawn_process({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                             "1920x1200x24", "-nolisten", "tcp"});
    ::close(ends[1]);
    std::string number;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    ::close(ends[0]);
    if (server_ > 0 && !number.empty()) {
      ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
  }
  ~OwnDisplay() {
    kill_server();
    ::setenv("DISPLAY", saved_.c_str(), 1);
  }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  void kill_server() {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
      server_ = -1;
    }
  }

 private:
  std::string saved_;
  pid_t server_ = -1;
};

std::vector<std::string> program_argv(End end, const std::filesystem::path& outside_file) {
  // A group and session of its own, as a terminal's job or a desktop session's launch.
  switch (end) {
    case End::kParentIgnoredSigterm:
      return {"setsid", "sh", "-c", "trap '' TERM; exec \"$0\"", KORVEL_BINARY};
    case End::kInheritedDescriptors:
      return {"setsid",
              "bash",
              "-c",
              "ulimit -n 1024; for fd in $(seq 3 1002); do eval \"exec $fd<\\\"\\$1\\\"\"; done; "
              "exec \"$0\"",
              KORVEL_BINARY,
              outside_file.string()};
    default:
      return {"setsid", KORVEL_BINARY};
  }
}

// Descriptors of `pid` that lead to `file`.
int descriptors_to(pid_t pid, const std::filesystem::path& file) {
  int found = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    found += std::filesystem::read_symlink(entry.path(), link_error) == file ? 1 : 0;
  }
  return found;
}

std::int64_t seconds_kept(const nlohmann::json& record) {
  std::int64_t kept = 0;
  for (const nlohmann::json& session : record["sessions"]) {
    kept += session["duration"].get<std::int64_t>();
  }
  return kept;
}

std::string status_text(int status) {
  return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                           : "killed by " + std::string(sigabbrev_np(WTERMSIG(status)));
}

class ProgramEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndTest, KeepsTheLearnersTime) {
  const EndCase& row = GetParam();
  std::unique_ptr<OwnDisplay> display;
  if (row.end == End::kDisplayKilled) {
    display = std::make_unique<OwnDisplay>();
  }
  std::unique_ptr<PrivateSessionBus> bus;
  std::unique_ptr<SessionManagerStandIn> session_manager;
  std::unique_ptr<NoSessionBus> no_bus;
  std::vector<std::string> environment;
  if (row.end == End::kLogOut) {
    bus = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus->ok()) << "no session bus";
    session_manager =
        std::make_unique<SessionManagerStandIn>(bus->address(), identity::kIdentifier);
    ASSERT_TRUE(session_manager->ok()) << "the stand-in did not get the session manager's name";
    environment.push_back(bus->environment_entry());
  } else {
    no_bus = std::make_unique<NoSessionBus>();
  }
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  const std::filesystem::path outside_file = home.path() / "outside-the-sandbox.txt";
  write_file(outside_file, "not for the page's process");

  auto program = ProgramProcess::spawn(program_argv(row.end, outside_file), environment);
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the program never set up";
  // The page stores a fresh record as soon as it runs; its session counts from its start.
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  const auto session_began = std::chrono::steady_clock::now();
  if (session_manager) {
    ASSERT_TRUE(session_manager->wait_for_client(10s)) << "never registered with the session";
  }
  move_the_pointer_for(kUse);

  const std::vector<ProcessEntry> helpers = descendants_of(program->pid());
  ASSERT_FALSE(named(helpers, "WebKitWebProces").empty()) << "no page process";
  if (row.end == End::kParentIgnoredSigterm) {
    for (const ProcessEntry& helper : helpers) {
      EXPECT_EQ(helper.ignored & signal_bit(SIGTERM), 0u) << helper.name << " ignores SIGTERM";
    }
  }
  if (row.end == End::kInheritedDescriptors) {
    EXPECT_EQ(descriptors_to(program->pid(), outside_file), 0) << "the program kept them";
    for (const ProcessEntry& helper : helpers) {
      EXPECT_EQ(descriptors_to(helper.pid, outside_file), 0) << helper.name << " inherited them";
    }
  }

  const auto ended = std::chrono::steady_clock::now();
  switch (row.end) {
    case End::kLogOut: {
      const SessionManagerStandIn::LogOut seen = session_manager->log_out(20s);
      EXPECT_TRUE(seen.answered) << "the program never answered whether the session may end";
      EXPECT_TRUE(seen.inhibited) << "the program did not hold off the log-out while closing";
      EXPECT_TRUE(seen.released) << "the program held off the log-out for good";
      // Then the session ends its processes, as after every log-out.
      signal_every_process(program->pid(), SIGTERM);
      break;
    }
    case End::kSigtermToEveryProcess:
    case End::kParentIgnoredSigterm:
      ASSERT_GT(signal_every_process(program->pid(), SIGTERM), 1u);
      break;
    case End::kDisplayKilled:
      display->kill_server();
      break;
    case End::kSigkillToEveryProcess:
      ASSERT_GT(signal_every_process(program->pid(), SIGKILL), 1u);
      break;
    case End::kCtrlC:
      program->send_signal_to_group(SIGINT);
      break;
    case End::kInheritedDescriptors:
      program->send_signal(SIGTERM);
      break;
  }
  const auto status = program->wait_for_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const std::int64_t used =
      std::chrono::duration_cast<std::chrono::seconds>(ended - session_began).count();

  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  const std::int64_t kept = seconds_kept(record);
  std::cout << "| " << row.name << " | " << used << " s used | " << kept << " s kept | "
            << status_text(*status) << " |" << std::endl;
  if (row.exit_status >= 0) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == row.exit_status)
        << status_text(*status);
  } else {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == row.killed_by) << status_text(*status);
  }
  EXPECT_LE(kept, used + kSlackSeconds) << record.dump();
  EXPECT_GE(kept, used - kSlackSeconds - (row.keeps_everything ? 0 : kSaveCadenceSeconds))
      << record.dump();
  EXPECT_EQ(record["total_unsync_time"].get<std::int64_t>(), kept) << record.dump();
  for (const auto& entry : std::filesystem::directory_iterator(home.data_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".time_data.json."))
        << "an interrupted write left " << entry.path();
  }
  if (row.end == End::kDisplayKilled) {
    EXPECT_TRUE(program->wait_for_line("The display has gone", 1s)) << "the end went unsaid";
  }
}

INSTANTIATE_TEST_SUITE_P(AsTheDesktopEndsIt, ProgramEndTest, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return case_name(info.param.name);
                         });

// Too small an address space for the web engine (`ulimit -v`): the start ends by the engine's
// abort, and says so in one line, with the limit that was set.
TEST(ProgramEndTest, AnAddressSpaceTooSmallEndsTheStartWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer itself needs more address space than the limit";
#endif
  NoSessionBus no_bus;
  TempHome home;
  auto program =
      ProgramProcess::spawn({"sh", "-c", "ulimit -v 4194304; exec \"$0\"", KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  const auto status = program->wait_for_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const std::vector<std::string> lines = program->all_lines(2s);
  const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("korvel: ");
  });
  std::cout << "| ulimit -v 4194304 | " << status_text(*status) << " |";
  for (const std::string& line : lines) {
    std::cout << " " << line;
  }
  std::cout << std::endl;
  EXPECT_EQ(said, 1);
  EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                        "korvel: ended by SIGABRT; the address space is limited to 4096 MiB "
                        "(ulimit -v)") != lines.end());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << status_text(*status);
}

}  // namespace
}  // namespace korvel::testing
