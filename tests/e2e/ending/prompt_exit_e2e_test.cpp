#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/application.h"
#include "base/clock.h"
#include "config/identity.h"
#include "page/embedded_assets.h"
#include "support/loopback_server.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The program exactly as main() runs it, but with a loopback platform.
std::function<int()> the_program_against(const std::string& base_url) {
  return [base_url] {
    ApplicationSettings settings;
    settings.base_url = base_url;
    settings.assets = &embedded_asset_table();
    settings.application_id = identity::kIdentifier;
    return run_application(std::move(settings));
  };
}

TEST(PromptExitTest, TheProcessEndsAtOnceWhileASyncWaitsOnASilentServer) {
  TempHome home;
  // Two days since the last sync: the dashboard syncs a few seconds after it starts.
  const auto now = static_cast<std::int64_t>(unix_now_secs());
  const json seeded = {
      {"device_id", "seeded-device"},
      {"sessions",
       json::array({{{"start_time", now - 7200}, {"end_time", now - 7080}, {"duration", 120}}})},
      {"last_sync", now - 2 * 86400},
      {"total_unsync_time", 120}};
  write_file(home.data_dir() / "time_data.json", seeded.dump(2));
  LoopbackServer platform;
  platform.never_answer();
  NoSessionBus no_bus;

  auto program = ProgramProcess::fork(the_program_against(platform.base_url()));
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  bool syncing = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !syncing && std::chrono::steady_clock::now() < deadline;) {
    for (const RecordedRequest& request : platform.wait_for_requests(1, 1s)) {
      syncing |= request.target == "/zarn/bulk-time-update";
    }
  }
  ASSERT_TRUE(syncing) << "the dashboard never sent its sync";

  const auto signalled = std::chrono::steady_clock::now();
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  // The close's half second, then the exit; waiting for the sync would take its whole limit.
  EXPECT_LT(took, 5s);

  // The sync never finished, so nothing reset the record: the seeded session is still there.
  const json record = json::parse(read_file(home.data_dir() / "time_data.json"));
  ASSERT_FALSE(record["sessions"].empty()) << record.dump();
  EXPECT_EQ(record["sessions"][0], seeded["sessions"][0]) << record.dump();
  EXPECT_EQ(record["last_sync"], seeded["last_sync"]);
}

// The window goes while the dashboard's sync is on the network and the platform answers a moment
// later: the exit waits for that answer and the file no longer holds what the platform has.
TEST(PromptExitTest, AnAnswerArrivingWithinTheExitWaitIsStored) {
  TempHome home;
  const auto now = static_cast<std::int64_t>(unix_now_secs());
  const json seeded = {
      {"device_id", "seeded-device"},
      {"sessions",
       json::array({{{"start_time", now - 7200}, {"end_time", now - 7080}, {"duration", 120}}})},
      {"last_sync", now - 2 * 86400},
      {"total_unsync_time", 120}};
  write_file(home.data_dir() / "time_data.json", seeded.dump(2));
  LoopbackServer platform;
  platform.hold("/zarn/bulk-time-update");
  NoSessionBus no_bus;

  auto program = ProgramProcess::fork(the_program_against(platform.base_url()));
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  bool syncing = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !syncing && std::chrono::steady_clock::now() < deadline;) {
    for (const RecordedRequest& request : platform.wait_for_requests(1, 1s)) {
      syncing |= request.target == "/zarn/bulk-time-update";
    }
  }
  ASSERT_TRUE(syncing) << "the dashboard never sent its sync";

  program->send_signal(SIGTERM);
  // The close's half second has passed and the exit is waiting when the answer comes.
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(platform.release_held(), 1u);
  const auto status = program->wait_for_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;

  const json record = json::parse(read_file(home.data_dir() / "time_data.json"));
  for (const json& session : record["sessions"]) {
    EXPECT_NE(session, seeded["sessions"][0]) << record.dump();
  }
  EXPECT_GE(record["last_sync"].get<std::int64_t>(), now) << record.dump();
  for (const std::string& line : program->lines()) {
    EXPECT_EQ(line.find("still waiting for the platform"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace korvel::testing
