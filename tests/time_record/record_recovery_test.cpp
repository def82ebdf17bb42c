// What one run leaves of the record and its sync journal, and what the next run makes of it:
// real files in a temporary home, a real loopback platform, and a disk that refuses to grow.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "base/file_io.h"
#include "platform_client/platform_client.h"
#include "support/command_harness.h"
#include "support/expect_failure.h"
#include "support/full_disk.h"
#include "support/loopback_server.h"
#include "time_record/sync_journal.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::FullDisk;
using testing::kFullDiskCause;
using testing::LoopbackServer;
using testing::read_file;
using testing::time_data_arguments;
using testing::write_file;

constexpr std::uint64_t kAcceptedAt = 1765800000;
constexpr std::uint64_t kRestartAt = 1765800100;

LocalTimeData record_of(std::vector<TimeSession> sessions, std::uint64_t last_sync) {
  std::uint64_t total = 0;
  for (const TimeSession& session : sessions) {
    total += session.duration;
  }
  return LocalTimeData{"d", std::move(sessions), last_sync, total};
}

const TimeSession kSentA{100, 160, 60};
const TimeSession kSentB{200, 230, 30};
const TimeSession kAfterSync{300, 340, 40};

// The record on disk when the run ended: what was sent, and a session that came after.
const LocalTimeData kBeforeReset = record_of({kSentA, kSentB, kAfterSync}, 5);
// What the sync sent.
const LocalTimeData kSent = record_of({kSentA, kSentB}, 5);
// The record once the acceptance is on disk.
const LocalTimeData kAfterReset{"d", {kAfterSync}, kAcceptedAt, 40};

std::string file_text(const LocalTimeData& record) {
  return local_time_data_to_file_text(record).value();
}

std::string bridge_text(const LocalTimeData& record) {
  return local_time_data_to_ordered_json(record).dump();
}

std::set<std::string> journal_files(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kSyncJournalFileName) != std::string::npos) {
      names.insert(name);
    }
  }
  return names;
}

const std::string kAcceptedName =
    std::string(kSyncJournalFileName) + kSyncJournalAcceptedInfix + std::to_string(kAcceptedAt);

enum class Journal { kNone, kSent, kAccepted, kResetDone };

// Leaves the files that a run ending at `journal` leaves: the record, and the journal of its
// last sync.
void leave_run(CommandHarness& harness, Journal journal) {
  fs::create_directories(harness.home().data_dir());
  write_file(harness.time_data_path(),
             file_text(journal == Journal::kResetDone ? kAfterReset : kBeforeReset));
  const SyncJournal written(harness.context().store.data_dir());
  if (journal != Journal::kNone) {
    ASSERT_TRUE(written.write_sent(kSent).ok());
  }
  if (journal == Journal::kAccepted || journal == Journal::kResetDone) {
    ASSERT_TRUE(written.mark_accepted(kAcceptedAt).ok());
  }
}

TEST(RecordRecoveryTest, TheJournalAtStartIsAppliedOnceWhateverTheDiskDoes) {
  const struct Case {
    const char* name;
    Journal journal;
    bool disk_full;
    LocalTimeData loaded;   // what the page gets at the start
    LocalTimeData on_disk;  // what the record file holds after the start
    bool journal_kept;      // the accepted mark stays until the record is on disk
    std::vector<std::string> lines;
  } cases[] = {
      {"no journal", Journal::kNone, false, kBeforeReset, kBeforeReset, false, {}},
      {"no journal, disk full", Journal::kNone, true, kBeforeReset, kBeforeReset, false, {}},
      // The answer never came: the seconds stay, to be sent again.
      {"sent", Journal::kSent, false, kBeforeReset, kBeforeReset, false, {kUnansweredSyncLine}},
      {"sent, disk full",
       Journal::kSent,
       true,
       kBeforeReset,
       kBeforeReset,
       false,
       {kUnansweredSyncLine}},
      {"accepted", Journal::kAccepted, false, kAfterReset, kAfterReset, false, {}},
      {"accepted, disk full",
       Journal::kAccepted,
       true,
       kAfterReset,
       kBeforeReset,
       true,
       {std::string(kWriteTimeDataFailed) + kFullDiskCause}},
      {"reset done", Journal::kResetDone, false, kAfterReset, kAfterReset, false, {}},
      {"reset done, disk full", Journal::kResetDone, true, kAfterReset, kAfterReset, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    harness.context().clock = [] { return kRestartAt; };
    leave_run(harness, c.journal);
    harness.restart();
    std::optional<Result<std::string>> loaded;
    {
      std::optional<FullDisk> full;
      if (c.disk_full) {
        full.emplace();
      }
      loaded = harness.call("load_local_time_data");
    }
    ASSERT_TRUE(loaded->ok()) << loaded->error();
    EXPECT_EQ(testing::load_answer_without_pieces(loaded->value()), bridge_text(c.loaded));
    EXPECT_EQ(read_file(harness.time_data_path()), file_text(c.on_disk));
    EXPECT_EQ(journal_files(harness.home().data_dir()),
              c.journal_kept ? std::set<std::string>{kAcceptedName} : std::set<std::string>{});
    EXPECT_EQ(harness.lines(), c.lines);

    // Space comes back; the page saves what it loaded, and a later start takes nothing more.
    ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(loaded->value()))->ok());
    EXPECT_TRUE(journal_files(harness.home().data_dir()).empty());
    harness.restart();
    EXPECT_EQ(testing::load_answer_without_pieces(harness.call("load_local_time_data")->value()),
              bridge_text(c.loaded));
  }
}

// Syncs kSent and fills the disk while the request is out, so that the platform accepts and the
// reset after it cannot be written; the sync's answer. REQUIRES: a record is on disk.
std::optional<Result<std::string>> sync_accepted_as_the_disk_fills(LoopbackServer& server,
                                                                   CommandHarness& harness) {
  server.hold("/zarn/bulk-time-update");
  auto synced = std::async(std::launch::async, [&] {
    return harness.call("sync_time_data", time_data_arguments(bridge_text(kSent)));
  });
  if (server.wait_for_requests(1).size() != 1u) {
    ADD_FAILURE() << "the sync's request never came";
  }
  FullDisk full;
  EXPECT_EQ(server.release_held(), 1u);
  return synced.get();
}

// A folder holding one file with `content` where the record was.
void put_folder_in_place_of_the_record(CommandHarness& harness, const std::string& content) {
  fs::remove(harness.time_data_path());
  write_file(harness.time_data_path() / "inside", content);
}

TEST(RecordRecoveryTest, AnAcceptanceWhoseResetCannotBeWrittenIsNeverReportedAgain) {
  LoopbackServer server;
  CommandHarness harness(server.base_url());
  harness.context().clock = [] { return kAcceptedAt; };
  ASSERT_TRUE(
      harness.call("save_local_time_data", time_data_arguments(bridge_text(kBeforeReset)))->ok());
  // The disk fills while the request is out: the platform accepts, the reset fails.
  ASSERT_FAILURE(sync_accepted_as_the_disk_fills(server, harness),
                 std::string(kWriteTimeDataFailed) + kFullDiskCause);
  EXPECT_EQ(read_file(harness.time_data_path()), file_text(kBeforeReset));
  EXPECT_EQ(journal_files(harness.home().data_dir()), std::set<std::string>{kAcceptedName});

  // The run ends here; the next one reports only what came after.
  harness.restart();
  harness.context().clock = [] { return kRestartAt; };
  auto loaded = harness.call("load_local_time_data");
  EXPECT_EQ(testing::load_answer_without_pieces(loaded->value()), bridge_text(kAfterReset));
  auto synced = harness.call("sync_time_data", time_data_arguments(loaded->value()));
  EXPECT_EQ(synced->value(), "true");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body,
            R"({"device_id":"device-from-state","last_sync":1765800000,"sessions":[)"
            R"({"duration":40,"end_time":340,"start_time":300}],"total_time":40})");
  EXPECT_TRUE(journal_files(harness.home().data_dir()).empty());
}

// Something unreadable that takes the record's place during the run (here a folder, after an
// acceptance whose reset the disk refused) is kept aside at the next write, so that neither the
// page's saves nor the next sync wait for a restart.
TEST(RecordRecoveryTest, AFolderInPlaceOfTheRecordDuringTheRunHoldsNoSaveOrSyncBack) {
  LoopbackServer server;
  CommandHarness harness(server.base_url());
  harness.context().clock = [] { return kAcceptedAt; };
  ASSERT_TRUE(
      harness.call("save_local_time_data", time_data_arguments(bridge_text(kBeforeReset)))->ok());
  ASSERT_FALSE(sync_accepted_as_the_disk_fills(server, harness)->ok());
  put_folder_in_place_of_the_record(harness, "x");

  auto saved = harness.call("save_local_time_data", time_data_arguments(bridge_text(kAfterReset)));
  ASSERT_TRUE(saved->ok()) << saved->error();
  EXPECT_EQ(read_file(harness.time_data_path()), file_text(kAfterReset));
  const fs::path kept =
      harness.home().data_dir() / ("time_data.json.damaged-" + std::to_string(kAcceptedAt));
  EXPECT_EQ(read_file(kept / "inside"), "x");

  // Put back once more, the folder is met by the sync's own write of the earlier reset.
  put_folder_in_place_of_the_record(harness, "y");
  auto synced = harness.call("sync_time_data", time_data_arguments(bridge_text(kAfterReset)));
  ASSERT_TRUE(synced->ok()) << synced->error();
  EXPECT_EQ(synced->value(), "true");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(read_file(fs::path(kept.string() + "-2") / "inside"), "y");
}

TEST(RecordRecoveryTest, NoRequestGoesOutWhenTheJournalCannotBeWritten) {
  LoopbackServer server;
  CommandHarness harness(server.base_url());
  ASSERT_TRUE(
      harness.call("save_local_time_data", time_data_arguments(bridge_text(kBeforeReset)))->ok());
  std::optional<Result<std::string>> synced;
  {
    FullDisk full;
    synced = harness.call("sync_time_data", time_data_arguments(bridge_text(kBeforeReset)));
  }
  ASSERT_TRUE(synced->ok()) << synced->error();
  EXPECT_EQ(synced->value(), "false");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(harness.lines(), (std::vector<std::string>{std::string(kSyncFailedPrefix) +
                                                       kSyncJournalNotWritten + kFullDiskCause}));
  EXPECT_EQ(read_file(harness.time_data_path()), file_text(kBeforeReset));
  EXPECT_TRUE(journal_files(harness.home().data_dir()).empty());
}

TEST(RecordRecoveryTest, FailedSavesPrintTheirCauseOnceUntilOneGoesThrough) {
  CommandHarness harness;
  const std::string record = bridge_text(kBeforeReset);
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(record))->ok());
  {
    FullDisk full;
    for (int i = 0; i < 3; ++i) {
      auto saved = harness.call("save_local_time_data", time_data_arguments(record));
      ASSERT_FAILURE(saved, std::string(kWriteTimeDataFailed) + kFullDiskCause);
    }
  }
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(record))->ok());
  EXPECT_EQ(harness.lines(),
            (std::vector<std::string>{std::string(kWriteTimeDataFailed) + kFullDiskCause,
                                      "The time record is saved again."}));
}

TEST(RecordRecoveryTest, OpenEntriesOfAnEndedRunAreClosedWithTheirSeconds) {
  CommandHarness harness;
  const LocalTimeData left{"d", {{100, 160, 60}, {200, std::nullopt, 45}}, 5, 105};
  write_file(harness.time_data_path(), file_text(left));
  const LocalTimeData closed{"d", {{100, 160, 60}, {200, 245, 45}}, 5, 105};
  EXPECT_EQ(testing::load_answer_without_pieces(harness.call("load_local_time_data")->value()),
            bridge_text(closed));
  EXPECT_EQ(read_file(harness.time_data_path()), file_text(closed));
  // A session this run saves open stays open: it is still running.
  const LocalTimeData running{
      "d", {{100, 160, 60}, {200, 245, 45}, {300, std::nullopt, 9}}, 5, 114};
  ASSERT_TRUE(
      harness.call("save_local_time_data", time_data_arguments(bridge_text(running)))->ok());
  EXPECT_EQ(testing::load_answer_without_pieces(harness.call("load_local_time_data")->value()),
            bridge_text(running));
}

TEST(RecordRecoveryTest, AWholeRecordAnExitCouldNotWaitForIsUsedAndACutOneIsNot) {
  const LocalTimeData older{"d", {{100, 160, 60}}, 5, 60};
  const LocalTimeData newer{"d", {{100, 160, 60}, {200, 216, 16}}, 5, 76};
  struct Case {
    const char* name;
    std::string leftover;
    LocalTimeData loaded;
  } cases[] = {
      {"whole", file_text(newer), newer},
      {"cut", file_text(newer).substr(0, 60), older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    write_file(harness.time_data_path(), file_text(older));
    const fs::path leftover = harness.home().data_dir() / ".time_data.json.Ab12Cd";
    write_file(leftover, c.leftover);
    fs::last_write_time(leftover,
                        fs::last_write_time(harness.time_data_path()) + std::chrono::seconds(1));
    EXPECT_EQ(testing::load_answer_without_pieces(harness.call("load_local_time_data")->value()),
              bridge_text(c.loaded));
    EXPECT_EQ(read_file(harness.time_data_path()), file_text(c.loaded));
    EXPECT_TRUE(interrupted_writes(harness.time_data_path()).empty());
  }
}

}  // namespace
}  // namespace korvel
