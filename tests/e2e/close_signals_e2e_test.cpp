#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Keeps the user active for `duration`: the pointer moving over the middle of the screen, where
// the centred window lies.
void move_the_pointer_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (int step = 0; std::chrono::steady_clock::now() < until; ++step) {
    const std::string x = std::to_string(900 + (step % 2) * 40);
    // A missed move only shortens the activity. The fortified glibc marks the result as one to
    // keep, and a cast to void does not count as keeping it.
    [[maybe_unused]] const int moved = std::system(("xdotool mousemove " + x + " 600").c_str());
    std::this_thread::sleep_for(250ms);
  }
}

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
    ASSERT_EQ(nlohmann::json::parse(read_file(record_file))["sessions"], nlohmann::json::array());
    move_the_pointer_for(6s);

    const auto signalled = std::chrono::steady_clock::now();
    if (row.target == Target::kProcessGroup) {
      program->send_signal_to_group(row.signal_number);
    } else {
      program->send_signal(row.signal_number);
    }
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
}

}  // namespace
}  // namespace korvel::testing
