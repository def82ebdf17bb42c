// The shipped program on a slow disk: the page's closing save reaches the native side during the
// close, and its write takes longer than the close itself. The process must not leave before
// that write is on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kSlowFsyncMilliseconds = 700;

// The temporary files of interrupted writes beside the record, read as records.
std::vector<nlohmann::json> temporary_records_in(const std::filesystem::path& folder) {
  std::vector<nlohmann::json> records;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".time_data.json.")) {
      records.push_back(nlohmann::json::parse(read_file(entry.path()), nullptr, false));
    }
  }
  return records;
}

TEST(RecordExitWaitTest, OnASlowDiskTheClosingSessionIsStoredBeforeTheProcessLeaves) {
  NoSessionBus no_bus;
  // The window has the focus, so the page counts the learner's activity.
  WindowManager window_manager;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  std::vector<std::string> environment = preloading(KORVEL_SLOW_FSYNC_SHIM);
  environment.push_back("SLOW_FSYNC_MILLISECONDS=" + std::to_string(kSlowFsyncMilliseconds));
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, environment);
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  // The page stores a fresh record as soon as it runs (slowly, too); its session counts from
  // its start.
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  ASSERT_EQ(nlohmann::json::parse(read_file(record_file))["sessions"], nlohmann::json::array());
  move_the_pointer_for(6s);

  // To the program alone: what is under test is the slow disk. A signal to the whole group would
  // also end the page process at once, and with it the closing save this test waits for.
  const auto signalled = std::chrono::steady_clock::now();
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(15s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - signalled);
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;

  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  const std::size_t left_behind = temporary_records_in(home.data_dir()).size();
  std::cout << "[ FIGURE   ] fsync in the data folder slowed to " << kSlowFsyncMilliseconds
            << " ms: the program ended " << took.count() << " ms after SIGTERM; stored sessions "
            << record["sessions"].dump() << "; temporary files left: " << left_behind << "\n";
  for (const std::string& line : program->lines()) {
    std::cout << "[ PROGRAM  ] " << line << "\n";
  }
  ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
  const nlohmann::json& session = record["sessions"][0];
  EXPECT_GE(session["duration"].get<int>(), 6) << record.dump();
  EXPECT_FALSE(session["end_time"].is_null()) << record.dump();
  EXPECT_EQ(record["total_unsync_time"], session["duration"]);
  EXPECT_EQ(left_behind, 0u);
  // Half a second of close, the write, and never more than the bounded wait besides.
  EXPECT_LT(took, 500ms + 2s + 1s);
  for (const std::string& line : program->lines()) {
    EXPECT_EQ(line.find("still unfinished"), std::string::npos) << line;
  }
}

TEST(RecordExitWaitTest, AClosingSaveTheExitCouldNotWaitForIsUsedAtTheNextStart) {
  NoSessionBus no_bus;
  WindowManager window_manager;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  {
    // A disk so slow that the closing save's flush outlasts the exit's bounded wait.
    std::vector<std::string> environment = preloading(KORVEL_SLOW_FSYNC_SHIM);
    environment.push_back("SLOW_FSYNC_MILLISECONDS=6000");
    auto program = ProgramProcess::spawn({KORVEL_BINARY}, environment);
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
    ASSERT_TRUE(wait_for_file(record_file, 30s));
    move_the_pointer_for(6s);
    program->send_signal(SIGTERM);
    ASSERT_TRUE(program->wait_for_exit(15s).has_value()) << "the program did not end";
  }
  // The closing session is whole in a temporary file, and only there.
  const std::vector<nlohmann::json> left = temporary_records_in(home.data_dir());
  ASSERT_EQ(left.size(), 1u) << "the exit waited for the write after all";
  ASSERT_TRUE(left[0].is_object() && left[0]["sessions"].size() == 1) << left[0].dump();
  const nlohmann::json closing_session = left[0]["sessions"][0];
  EXPECT_GE(closing_session["duration"].get<int>(), 6) << closing_session.dump();
  EXPECT_EQ(nlohmann::json::parse(read_file(record_file))["sessions"], nlohmann::json::array());

  // The next start takes it in before the page reads the record.
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->wait_for_line(
      "The time record that the last exit could not wait for was complete and is used: ", 60s));
  ASSERT_TRUE(wait_for_file(record_file, 5s));
  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  ASSERT_GE(record["sessions"].size(), 1u) << record.dump();
  EXPECT_EQ(record["sessions"][0], closing_session) << record.dump();
  // The one taken in is gone; a save of the new page may be on its way through a file of its own.
  const auto settled = std::chrono::steady_clock::now() + 10s;
  while (!temporary_records_in(home.data_dir()).empty() &&
         std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(temporary_records_in(home.data_dir()), std::vector<nlohmann::json>());
  program->send_signal(SIGTERM);
  EXPECT_TRUE(program->wait_for_exit(15s).has_value());
}

}  // namespace
}  // namespace korvel::testing
