// The shipped program, with the shipped page and its own timings, ended outright while the
// learner works, as a battery that dies or the out-of-memory killer ends it: no close, no closing
// save. Whenever that comes, right after a save reached the disk or just before the next one
// would, the record on disk holds all but at most ten seconds of the learner's time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/learner_input.h"
#include "support/process_tree.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kUseBeforeTheCut = 30s;
constexpr std::int64_t kMostSecondsLost = 10;

// Which write of the file is there now: every save replaces it by a rename, so each has an inode
// of its own. None while there is no file.
std::optional<ino_t> written_file(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return status.st_ino;
}

struct Phase {
  const char* name;
  // How long the learner goes on after a save reached the disk before the cut.
  std::chrono::milliseconds after_a_save;
};

void PrintTo(const Phase& phase, std::ostream* out) {
  *out << phase.name;
}

class PowerCutTest : public ::testing::TestWithParam<Phase> {};

TEST_P(PowerCutTest, KeepsAllButTenSecondsOfTheLearnersTime) {
  NoSessionBus no_bus;
  // The window has the focus, so the page counts the learner's activity.
  WindowManager window_manager;
  TempHome home;
  const auto record_file = home.data_dir() / "time_data.json";
  auto program = ProgramProcess::spawn({"setsid", KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s));
  // The page stores a fresh record as soon as it runs; its session counts from its first render,
  // a little before that, so the learner's time measured from here is, if anything, too short.
  ASSERT_TRUE(wait_for_file(record_file, 30s));
  const auto first_written = Clock::now();
  // The learner works; after a while, the cut comes at the chosen moment after a save.
  std::optional<ino_t> seen = written_file(record_file);
  std::optional<Clock::time_point> saved_at;
  Clock::time_point last_move = first_written;
  for (int step = 0;; ++step) {
    const auto now = Clock::now();
    if (saved_at && now >= *saved_at + GetParam().after_a_save) {
      break;
    }
    ASSERT_LT(now, first_written + kUseBeforeTheCut + 60s) << "no save while the learner works";
    move_the_pointer_once(step);
    last_move = Clock::now();
    if (const std::optional<ino_t> now_written = written_file(record_file); now_written != seen) {
      seen = now_written;
      if (!saved_at && last_move >= first_written + kUseBeforeTheCut) {
        saved_at = last_move;
      }
    }
    std::this_thread::sleep_for(200ms);
  }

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
  const std::int64_t used =
      std::chrono::duration_cast<std::chrono::seconds>(last_move - first_written).count();
  std::cout << "[ FIGURE   ] cut " << GetParam().after_a_save.count() << " ms after a save"
            << " after at least " << used << " s of use: time_data.json keeps " << kept << " s in "
            << record["sessions"].size() << " sessions " << record["sessions"].dump() << "\n";
  EXPECT_GE(kept, used - kMostSecondsLost) << record.dump();
  EXPECT_LE(kept, used + 5) << record.dump();
  EXPECT_EQ(record["total_unsync_time"].get<std::int64_t>(), kept) << record.dump();
}

// Right after a write, about when the next one is due, and well past it: a file that lagged the
// learner by a fixed interval longer than ten seconds fails the last.
INSTANTIATE_TEST_SUITE_P(PowerCut, PowerCutTest,
                         ::testing::Values(Phase{"RightAfterASave", 300ms},
                                           Phase{"SevenSecondsAfterASave", 7000ms},
                                           Phase{"TwentySecondsAfterASave", 20000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel::testing
