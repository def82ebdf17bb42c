/*
 * Checks with worked cases how the seconds of an accepted sync are taken out of time records.
 * Sessions are matched by start time; the sent seconds come off the duration, and what is left
 * starts that much later. The removal is tested by itself first, then on the record found on disk
 * at acceptance, then through AcceptedSyncs, which repeats it on later saves from pages that had
 * not seen an acceptance. Table rows run in a loop, where SCOPED_TRACE names the row that failed.
 */
#include "time_record/sync_acceptance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace korvel {

// Printed by the assertions below when a case fails.
void PrintTo(const TimeSession& session, std::ostream* out) {
  *out << "{" << session.start_time << ", "
       << (session.end_time ? std::to_string(*session.end_time) : "open") << ", "
       << session.duration << "}";
}

// GoogleTest finds these printers by argument-dependent lookup, which would not see them inside
// the anonymous namespace below.
void PrintTo(const LocalTimeData& data, std::ostream* out) {
  *out << "{" << data.device_id << ", [";
  for (const TimeSession& session : data.sessions) {
    PrintTo(session, out);
    *out << " ";
  }
  *out << "], last_sync " << data.last_sync << ", total " << data.total_unsync_time << "}";
}

namespace {

// Used for the wrap-around case: kMax - 5 + 40 would wrap to 34, so the start is expected to stop
// at kMax while the duration still drops from 100 to 60.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TimeSession closed(std::uint64_t start, std::uint64_t end, std::uint64_t duration) {
  return {start, end, duration};
}

// Without an end the session is still running, and `duration` is what it has counted so far.
TimeSession open(std::uint64_t start, std::uint64_t duration) {
  return {start, std::nullopt, duration};
}

// Stored and expected records both come through here, so the removal cases expect the device and
// last_sync to come out unchanged.
LocalTimeData record(std::vector<TimeSession> sessions, std::uint64_t total,
                     std::uint64_t last_sync = 5) {
  return {"stored-device", std::move(sessions), last_sync, total};
}

// The removed seconds are limited by the stored durations, not by the unsynced total: 45 s sent
// against 20 s stored removes 20, while 60 s stored under a total of 20 still removes 60 and
// leaves the total at 0. Sent sessions with the same start add up: 10 and 20 s off 50 leave 20 s
// starting at 130.
TEST(RemoveSentSecondsTest, TakesOutExactlyWhatWasSent) {
  struct Case {
    const char* name;
    LocalTimeData stored;
    std::vector<TimeSession> sent;
    LocalTimeData expected;
    std::uint64_t removed;
  } cases[] = {
      {"the whole record was sent",
       record({closed(100, 160, 60), closed(200, 230, 30)}, 90),
       {closed(100, 160, 60), closed(200, 230, 30)},
       record({}, 0),
       90},
      {"an open session grew after the sync: the rest starts where the sent part ended",
       record({closed(100, 160, 60), open(200, 50)}, 110),
       {closed(100, 160, 60), open(200, 30)},
       record({open(230, 20)}, 20),
       90},
      {"a session that ended after the sync keeps its end",
       record({closed(200, 280, 80)}, 80),
       {open(200, 30)},
       record({closed(230, 280, 50)}, 50),
       30},
      {"sessions the sync did not carry stay whole, in their place",
       record({closed(50, 60, 10), closed(100, 160, 60), open(300, 7)}, 77),
       {closed(100, 160, 60)},
       record({closed(50, 60, 10), open(300, 7)}, 17),
       60},
      {"a stored session shorter than what was sent (an older save) goes",
       record({open(100, 20)}, 20),
       {open(100, 45)},
       record({}, 0),
       20},
      {"nothing sent matches: the record stays as it is",
       record({open(130, 12)}, 12),
       {closed(100, 130, 30)},
       record({open(130, 12)}, 12),
       0},
      {"nothing sent at all", record({open(130, 12)}, 12), {}, record({open(130, 12)}, 12), 0},
      {"an unsynced total below the removed seconds stops at 0",
       record({closed(100, 160, 60)}, 20),
       {closed(100, 160, 60)},
       record({}, 0),
       60},
      {"an unsynced total above the durations keeps the difference",
       record({closed(100, 160, 60), open(300, 5)}, 100),
       {closed(100, 160, 60)},
       record({open(300, 5)}, 40),
       60},
      {"two sent sessions with one start time count together",
       record({open(100, 50)}, 50),
       {closed(100, 110, 10), closed(100, 120, 20)},
       record({open(130, 20)}, 20),
       30},
      {"the new start never wraps around",
       record({open(kMax - 5, 100)}, 100),
       {open(kMax - 5, 40)},
       record({open(kMax, 60)}, 60),
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SentSecondsRemoval removal = remove_sent_seconds(c.stored, c.sent);
    EXPECT_EQ(removal.record, c.expected);
    EXPECT_EQ(removal.removed_seconds, c.removed);
  }
}

// The result mixes three sources: the device from the sent record, last_sync from the acceptance
// time, and the sessions from the disk less what was sent. In the first row the open session keeps
// 45 - 30 = 15 s from 200 + 30 = 230, and the total falls from 105 to 15.
TEST(RecordAfterAcceptanceTest, TheRecordOnDiskLosesTheSentSecondsAndTakesTheSyncTime) {
  const LocalTimeData sent{"page-device", {closed(100, 160, 60), open(200, 30)}, 7, 90};
  struct Case {
    const char* name;
    std::optional<LocalTimeData> stored;
    LocalTimeData expected;
  } cases[] = {
      {"a later save is on disk",
       LocalTimeData{"older-device", {closed(100, 160, 60), open(200, 45)}, 7, 105},
       LocalTimeData{"page-device", {open(230, 15)}, 1000, 15}},
      {"exactly the sent record is on disk", sent, LocalTimeData{"page-device", {}, 1000, 0}},
      {"no readable record: the empty record of a fresh sync", std::nullopt,
       LocalTimeData{"page-device", {}, 1000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record_after_acceptance(c.stored, sent, 1000), c.expected);
  }
}

TEST(AcceptedSyncsTest, LaterSavesLoseWhatEveryAcceptedSyncSentInOrder) {
  AcceptedSyncs accepted;
  // The first sync sent 30 s of an open session; the second, from a page that saw the first
  // acceptance, the 20 s that followed.
  accepted.remember(LocalTimeData{"d", {open(100, 30)}, 0, 30}, 1000);
  // This start matches only after the first removal has moved 100 to 130, so the order counts: 65
  // s from 100 become 35 s from 130, then 15 s from 150. In the other order the second sync would
  // find no match.
  accepted.remember(LocalTimeData{"d", {open(130, 20)}, 1000, 20}, 2000);
  struct Case {
    const char* name;
    LocalTimeData save;
    LocalTimeData expected;
  } cases[] = {
      {"a page that saw neither acceptance", record({open(100, 65)}, 65, 0),
       record({open(150, 15)}, 15, 2000)},
      {"a page that saw only the first", record({open(130, 35)}, 35, 1000),
       record({open(150, 15)}, 15, 2000)},
      {"a page that saw both: stored exactly as received", record({open(150, 15)}, 15, 1000),
       record({open(150, 15)}, 15, 1000)},
      {"a later session is kept; only the matched one changes",
       record({closed(100, 150, 50), open(400, 9)}, 59, 0), record({open(400, 9)}, 9, 2000)},
      {"last_sync already later than the acceptances stays", record({open(100, 65)}, 65, 3000),
       record({open(150, 15)}, 15, 3000)},
  };
  // All rows share one `accepted`, so applied_to() must not use up what it remembers. Its
  // last_sync moves forward only when something matched, and never back: a save starting at 150
  // keeps 1000, and one already at 3000 keeps that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accepted.applied_to(c.save), c.expected);
  }
}

TEST(AcceptedSyncsTest, ASyncThatSentNothingRemovesNothingAndIsNotKept) {
  AcceptedSyncs accepted;
  accepted.remember(LocalTimeData{"d", {}, 0, 0}, 1000);
  EXPECT_EQ(accepted.remembered_sessions(), 0u);
  const LocalTimeData save = record({open(100, 5)}, 5, 0);
  // The save's last_sync of 0 must stay as well, although a sync was accepted at 1000.
  EXPECT_EQ(accepted.applied_to(save), save);
}

TEST(AcceptedSyncsTest, MemoryIsBoundedAndTheOldestAcceptancesGoFirst) {
  AcceptedSyncs accepted;
  // A quarter of the bound per sync means that four syncs fit and a fifth pushes out the oldest.
  const std::size_t per_sync = AcceptedSyncs::kMaxRememberedSessions / 4;
  auto sync_of = [&](std::uint64_t first_start) {
    LocalTimeData sent{"d", {}, 0, 0};
    for (std::size_t i = 0; i < per_sync; ++i) {
      // Starts lie 10 apart within a sync and a million apart between syncs, so no two syncs share
      // a start as long as 10 * per_sync stays below a million.
      sent.sessions.push_back(closed(first_start + 10 * i, first_start + 10 * i + 5, 5));
    }
    return sent;
  };
  for (std::uint64_t sync = 0; sync < 10; ++sync) {
    accepted.remember(sync_of(1'000'000 * (sync + 1)), 1000 + sync);
    // Checked after each call, because the bound must hold at every step and not just at the end.
    EXPECT_LE(accepted.remembered_sessions(), AcceptedSyncs::kMaxRememberedSessions);
  }
  EXPECT_EQ(accepted.remembered_sessions(), 4 * per_sync);
  // The newest acceptance still applies, the first is forgotten.
  const LocalTimeData newest = record({closed(10'000'000, 10'000'005, 5)}, 5, 0);
  EXPECT_TRUE(accepted.applied_to(newest).sessions.empty());
  const LocalTimeData oldest = record({closed(1'000'000, 1'000'005, 5)}, 5, 0);
  EXPECT_EQ(accepted.applied_to(oldest), oldest);

  // One sync larger than the whole bound keeps its newest sessions.
  LocalTimeData huge{"d", {}, 0, 0};
  // Ten sessions more than the bound, with rising starts, so the last one pushed is the newest and
  // must be among those kept.
  for (std::size_t i = 0; i < AcceptedSyncs::kMaxRememberedSessions + 10; ++i) {
    huge.sessions.push_back(closed(i * 10, i * 10 + 5, 5));
  }
  accepted.remember(huge, 5000);
  EXPECT_EQ(accepted.remembered_sessions(), AcceptedSyncs::kMaxRememberedSessions);
  EXPECT_TRUE(accepted.applied_to(record({huge.sessions.back()}, 5, 0)).sessions.empty());
}

}  // namespace
}  // namespace korvel
