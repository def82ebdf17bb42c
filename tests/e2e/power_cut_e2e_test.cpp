// The shipped program, with the shipped page and its own timings, ended outright after two
// minutes of use, as a battery that dies or the out-of-memory killer ends it: no close, no
// closing save. What the page stored while the session ran must hold at least one minute of
// those two.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kUse = 120s;
constexpr std::int64_t kAtLeastKeptSeconds = 60;

TEST(PowerCutTest, TwoMinutesOfUseKeepAtLeastOneMinuteWhenTheProcessIsKilled) {
  NoSessionBus no_bus;
  // The window has the focus, so the page counts the learner's activity.
  WindowManager window_manager;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  auto program = ProgramProcess::spawn({"setsid", KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  // The page stores a fresh record as soon as it runs; its session counts from its start.
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  move_the_pointer_for(kUse);

  // Every process at once, as a scope killed outright: no close, no closing save.
  ASSERT_GT(signal_every_process(program->pid(), SIGKILL), 1u) << "no helper processes";
  const auto status = program->wait_for_exit(15s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "wait status " << *status;

  const nlohmann::json record = nlohmann::json::parse(read_file(record_file));
  std::int64_t kept = 0;
  for (const nlohmann::json& session : record["sessions"]) {
    kept += session["duration"].get<std::int64_t>();
  }
  std::cout << "[ FIGURE   ] killed after " << kUse.count() << " s of use: time_data.json keeps "
            << kept << " s in " << record["sessions"].size() << " sessions "
            << record["sessions"].dump() << "\n";
  EXPECT_GE(kept, kAtLeastKeptSeconds) << record.dump();
  EXPECT_LE(kept, kUse.count() + 5) << record.dump();
  EXPECT_EQ(record["total_unsync_time"].get<std::int64_t>(), kept) << record.dump();
}

}  // namespace
}  // namespace korvel::testing
