#include "time_record/sync_acceptance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json_document.h"

namespace korvel {

// Printed by the assertions below when a case fails.
void PrintTo(const TimeSession& session, std::ostream* out) {
  *out << "{" << session.start_time << ", "
       << (session.end_time ? std::to_string(*session.end_time) : "open") << ", "
       << session.duration;
  for (const SessionPiece& piece : session.pieces) {
    *out << " " << piece.id << ":" << piece.seconds;
  }
  *out << "}";
}

void PrintTo(const LocalTimeData& data, std::ostream* out) {
  *out << "{" << data.device_id << ", [";
  for (const TimeSession& session : data.sessions) {
    PrintTo(session, out);
    *out << " ";
  }
  *out << "], last_sync " << data.last_sync << ", total " << data.total_unsync_time << "}";
}

namespace {

using nlohmann::json;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TimeSession closed(std::uint64_t start, std::uint64_t end, std::uint64_t duration) {
  return {start, end, duration};
}

TimeSession open(std::uint64_t start, std::uint64_t duration) {
  return {start, std::nullopt, duration};
}

LocalTimeData record(std::vector<TimeSession> sessions, std::uint64_t total,
                     std::uint64_t last_sync = 5) {
  return {"stored-device", std::move(sessions), last_sync, total};
}

// The cases shared with the page's tests, which check their stand-in of this rule against them.
std::vector<json> shared_cases() {
  std::ifstream file(KORVEL_SENT_SECONDS_CASES);
  EXPECT_TRUE(file.good()) << KORVEL_SENT_SECONDS_CASES;
  const json cases = json::parse(file);
  return {cases.begin(), cases.end()};
}

LocalTimeData record_of(const json& value) {
  auto data = local_time_data_from_text(value.dump());
  EXPECT_TRUE(data.ok()) << data.error() << " in " << value.dump();
  return data.ok() ? data.value() : LocalTimeData{};
}

std::uint64_t duration_sum(const std::vector<TimeSession>& sessions) {
  std::uint64_t sum = 0;
  for (const TimeSession& session : sessions) {
    sum += session.duration;
  }
  return sum;
}

TEST(RemoveSentSecondsTest, FollowsTheSharedTableOfCases) {
  const std::vector<json> cases = shared_cases();
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const LocalTimeData stored = record_of(c["record"]);
    const LocalTimeData expected = record_of(c["expected"]);
    const std::vector<TimeSession> sent = record_of(json{{"device_id", "sent"},
                                                         {"sessions", c["sent"]},
                                                         {"last_sync", 0},
                                                         {"total_unsync_time", 0}})
                                              .sessions;
    const SentSecondsRemoval removal = remove_sent_seconds(stored, sent);
    EXPECT_EQ(removal.record, expected);
    EXPECT_EQ(removal.removed_seconds,
              duration_sum(stored.sessions) - duration_sum(expected.sessions));
    // A record already cleared of what was sent loses nothing more to it, unless one of its
    // entries began at the very second a sent session began (a clock set back).
    const bool shares_a_start = std::any_of(
        expected.sessions.begin(), expected.sessions.end(), [&](const TimeSession& entry) {
          return std::any_of(sent.begin(), sent.end(), [&](const TimeSession& piece) {
            return piece.start_time == entry.start_time;
          });
        });
    if (!shares_a_start) {
      EXPECT_EQ(remove_sent_seconds(expected, sent).record, expected);
    }
  }
}

// What the shared table cannot carry: numbers beyond what the page's numbers hold exactly.
TEST(RemoveSentSecondsTest, TheNewStartNeverWrapsAround) {
  const SentSecondsRemoval removal =
      remove_sent_seconds(record({open(kMax - 5, 100)}, 100), std::vector{open(kMax - 5, 40)});
  EXPECT_EQ(removal.record, record({open(kMax, 60)}, 60));
  EXPECT_EQ(removal.removed_seconds, 40u);
}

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
  EXPECT_EQ(accepted.applied_to(save), save);
}

TEST(AcceptedSyncsTest, MemoryIsBoundedAndTheOldestAcceptancesGoFirst) {
  AcceptedSyncs accepted;
  const std::size_t per_sync = AcceptedSyncs::kMaxRememberedSessions / 4;
  auto sync_of = [&](std::uint64_t first_start) {
    LocalTimeData sent{"d", {}, 0, 0};
    for (std::size_t i = 0; i < per_sync; ++i) {
      sent.sessions.push_back(closed(first_start + 10 * i, first_start + 10 * i + 5, 5));
    }
    return sent;
  };
  for (std::uint64_t sync = 0; sync < 10; ++sync) {
    accepted.remember(sync_of(1'000'000 * (sync + 1)), 1000 + sync);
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
  for (std::size_t i = 0; i < AcceptedSyncs::kMaxRememberedSessions + 10; ++i) {
    huge.sessions.push_back(closed(i * 10, i * 10 + 5, 5));
  }
  accepted.remember(huge, 5000);
  EXPECT_EQ(accepted.remembered_sessions(), AcceptedSyncs::kMaxRememberedSessions);
  EXPECT_TRUE(accepted.applied_to(record({huge.sessions.back()}, 5, 0)).sessions.empty());
}

// The page reports its open session from its real start however many syncs sent pieces of it;
// past the memory bound the forgotten pieces still count through the pieces that followed them.
TEST(AcceptedSyncsTest, AnOpenSessionSentByMoreSyncsThanTheBoundLosesEverySentSecond) {
  AcceptedSyncs accepted;
  constexpr std::uint64_t kStart = 1'000'000;
  const std::uint64_t syncs = AcceptedSyncs::kMaxRememberedSessions + 500;
  for (std::uint64_t sync = 0; sync < syncs; ++sync) {
    accepted.remember(LocalTimeData{"d", {open(kStart + 10 * sync, 10)}, 0, 10}, 1000 + sync);
  }
  EXPECT_LE(accepted.remembered_sessions(), AcceptedSyncs::kMaxRememberedSessions);
  const std::uint64_t used = 10 * syncs + 7;
  EXPECT_EQ(accepted.applied_to(record({open(kStart, used)}, used, 0)),
            record({open(kStart + 10 * syncs, 7)}, 7, 1000 + syncs - 1));
  // The session ended after the last sync.
  EXPECT_EQ(accepted.applied_to(record({closed(kStart, kStart + used + 50, used)}, used, 0)),
            record({closed(kStart + 10 * syncs, kStart + used + 50, 7)}, 7, 1000 + syncs - 1));
}

// ---- matched by identity ----------------------------------------------------------------------

TimeSession with(TimeSession session, std::vector<SessionPiece> pieces) {
  session.pieces = std::move(pieces);
  return session;
}

// A record in the bridge form, pieces included.
LocalTimeData bridge_record_of(const json& value) {
  Result<JsonDocument> document = parse_json_document(value.dump());
  EXPECT_TRUE(document.ok());
  auto data = local_time_data_from_document(*document);
  EXPECT_TRUE(data.ok()) << data.error() << " in " << value.dump();
  LocalTimeData record = data.ok() ? data.value() : LocalTimeData{};
  EXPECT_TRUE(read_session_pieces(*document, record).ok()) << value.dump();
  return record;
}

// The cases shared with the page's tests: what the platform accepted, in order, then the save
// that comes after; the save loses exactly what was accepted of each piece it holds, wherever its
// times lie. A session of one piece sent whole-length keeps its rest from where the seconds taken
// out ended.
TEST(AcceptedSyncsByPieceTest, ASaveLosesWhatWasAcceptedOfEachOfItsPiecesAndNothingElse) {
  std::ifstream file(KORVEL_PIECE_LEDGER_CASES);
  ASSERT_TRUE(file.good()) << KORVEL_PIECE_LEDGER_CASES;
  const json cases = json::parse(file);
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    AcceptedSyncs accepted;
    std::uint64_t at = 10;
    for (const json& sent : c["accepted"]) {
      accepted.remember(accepted.applied_to(bridge_record_of(sent)), at++);
    }
    const LocalTimeData once = accepted.applied_to(bridge_record_of(c["save"]));
    EXPECT_EQ(once, bridge_record_of(c["expected"]));
    EXPECT_EQ(accepted.applied_to(once), once) << "applying twice took out more";
  }
}

// Far more acceptances than any memory bound of sessions: none is forgotten.
TEST(AcceptedSyncsByPieceTest, NoAcceptanceIsForgottenHoweverManyCame) {
  AcceptedSyncs accepted;
  const std::uint64_t syncs = AcceptedSyncs::kMaxRememberedSessions + 500;
  for (std::uint64_t sync = 0; sync < syncs; ++sync) {
    // Each sync sends a closed session of its own and 10 s more of one long open session.
    const LocalTimeData sent{
        "d",
        {with(closed(10 * sync, 10 * sync + 5, 5), {{"closed-" + std::to_string(sync), 5}}),
         with(open(0, 10), {{"open", 10 * (sync + 1)}})},
        0,
        15};
    accepted.remember(sent, 1000 + sync);
  }
  const std::uint64_t used = 10 * syncs + 7;
  EXPECT_EQ(accepted.applied_to(record(
                {with(closed(0, 5, 5), {{"closed-0", 5}}), with(open(0, used), {{"open", used}})},
                used + 5, 0)),
            record({with(open(10 * syncs, 7), {{"open", used}})}, 7, 1000 + syncs - 1));
}

// What the file holds, read back in the same run, carries the identities the page saved it with;
// an acceptance whose reset never reached the disk is still taken out of it.
TEST(AcceptedSyncsByPieceTest, TheRecordReadBackKeepsItsIdentitiesAndLosesWhatWasAccepted) {
  AcceptedSyncs accepted;
  const LocalTimeData file_content = record({closed(100, 160, 60), open(300, 20)}, 80, 0);

  // A file this run never wrote: each entry gets an identity of its own, and the open one, left
  // by a run that was killed, comes back closed where its seconds end.
  const LocalTimeData first = accepted.identified(file_content);
  ASSERT_EQ(first.sessions.size(), 2u);
  EXPECT_EQ(without_pieces(first), record({closed(100, 160, 60), closed(300, 320, 20)}, 80, 0));
  EXPECT_EQ(first.sessions[0].pieces.size(), 1u);
  EXPECT_NE(first.sessions[0].pieces[0].id, first.sessions[1].pieces[0].id);
  EXPECT_EQ(accepted.identified(file_content), first) << "read again, the same identities";

  // The page saves it with its open session grown, a sync carries the whole, and the reset
  // cannot be written: the file still holds the save.
  LocalTimeData save = first;
  save.sessions[1].duration = 50;
  save.sessions[1].pieces[0].seconds = 50;
  save.total_unsync_time = 110;
  accepted.written(save);
  accepted.remember(accepted.applied_to(save), 2000);
  const LocalTimeData read_back = accepted.identified(without_pieces(save));
  EXPECT_TRUE(read_back.sessions.empty());
  EXPECT_EQ(read_back.total_unsync_time, 0u);

  // The reset that follows starts from the record this run wrote, cleared of what was sent.
  EXPECT_EQ(accepted.after_acceptance(without_pieces(save), save, 3000),
            (LocalTimeData{"stored-device", {}, 3000, 0}));
  // A file this run does not know falls back to the span rule on its content.
  const LocalTimeData unknown = record({closed(100, 160, 60), closed(500, 520, 20)}, 80, 0);
  EXPECT_EQ(accepted.after_acceptance(unknown, save, 3000),
            record_after_acceptance(unknown, without_pieces(save), 3000));
}

// An open entry is a killed run's only in a file this run has not written yet: read again later
// it stays closed, while the running session's open entry, once this run wrote it, stays open.
TEST(AcceptedSyncsByPieceTest, OnlyTheOpenEntryOfAKilledRunIsClosed) {
  AcceptedSyncs accepted;
  const LocalTimeData killed_run = record({closed(100, 160, 60), open(300, 20)}, 80, 0);
  const LocalTimeData closed_form = record({closed(100, 160, 60), closed(300, 320, 20)}, 80, 0);
  EXPECT_EQ(without_pieces(accepted.identified(killed_run)), closed_form);
  EXPECT_EQ(without_pieces(accepted.identified(killed_run)), closed_form) << "read again";

  LocalTimeData running = accepted.identified(killed_run);
  running.sessions.push_back(with(open(400, 30), {{"page-1-1", 30}}));
  running.total_unsync_time = 110;
  accepted.written(running);
  EXPECT_EQ(without_pieces(accepted.identified(without_pieces(running))), without_pieces(running));
}

}  // namespace
}  // namespace korvel
