#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "time_record/time_data.h"

namespace korvel {

// A record with what a sync carried taken out, and how many seconds that was.
struct SentSecondsRemoval {
  LocalTimeData record;
  std::uint64_t removed_seconds = 0;
  std::size_t matched_sessions = 0;  // stored sessions the sync had carried a part of
};

// Takes the seconds that `sent` carried out of `record`. Sessions are matched by where their
// seconds lie, their span from start to end (an open one's end is start + duration), never by
// their start alone:
// - a sent session equal to a stored entry takes that entry out; each takes one;
// - every other sent session is a piece of the smallest entry whose span holds it, among the
//   entries that start where a sent session inside them starts (an open session that went on
//   after the sync, two sessions merged at the bound); a session begun after the clock was set
//   back that merely spans an older sent one keeps its seconds;
// - a sent session that is no one's piece takes out, up to its duration, the entries inside its
//   span when one of them starts where it starts: the record is an older save of what was sent.
// An entry that loses all its seconds goes. One that keeps some after its pieces went starts
// where the last of them ended (a closed one never later than its end minus what is left), its
// end unchanged; the rest of an older save keeps its start. The unsynced total goes down by
// exactly the seconds removed, never below 0. Applying the same `sent` again removes nothing
// more, unless an entry began at the very second a sent session began (a clock set back by
// exactly the gap between them, which the spans cannot tell from a session that went on).
// The cases: tests/data/sent_seconds_cases.json.
SentSecondsRemoval remove_sent_seconds(LocalTimeData record, std::span<const TimeSession> sent);

// The record to store once the platform has accepted `sent` (or there was nothing to report):
// `stored`, the readable record on disk at that moment, with the sent seconds removed, the sync's
// time as `last_sync` and the sent record's device id. Without a readable record, the empty
// record of a fresh sync: no sessions, nothing unsynced.
LocalTimeData record_after_acceptance(const std::optional<LocalTimeData>& stored,
                                      const LocalTimeData& sent, std::uint64_t now);

// What the platform has accepted during this run, and the record on disk as this run knows it.
// The page reports every session from its real start with its whole length, whatever was sent of
// it meanwhile, and a page that never saw an acceptance (it was leaving, or reloading) still
// holds what it sent; every later save and the next sync's record are cleared of it here, so it
// is neither kept nor sent twice.
//
// Entries are matched by their pieces, the identities the page and this side share for the run:
// the seconds accepted of each piece are taken out of every later entry that holds it, however
// the clock moved, whatever was merged with it, however many syncs came between. A record none
// of whose entries carries a piece (a caller that predates them) is matched by remove_sent_seconds
// instead.
class AcceptedSyncs {
 public:
  // Enough for days of syncs of records without pieces: the page holds at most one in flight and
  // keeps at most 100 sessions; the open session's pieces are joined when older acceptances are
  // forgotten, so a session that runs across more syncs than this still loses every second sent
  // of it. Pieces are never forgotten: a run tracks a few thousand sessions a day at most.
  static constexpr std::size_t kMaxRememberedSessions = 10000;

  // Remembers what an accepted sync sent (the record after applied_to) and the `last_sync` it
  // stored. A sync that sent no session is not kept: it has nothing to take out of later saves.
  void remember(const LocalTimeData& sent, std::uint64_t last_sync);

  // `save` with the seconds of every remembered acceptance removed: an entry with pieces keeps
  // what was not accepted of each, at most its duration, and goes when nothing is left; an entry
  // of one piece of its whole length starts where the seconds taken out ended. When an entry
  // matched an acceptance, `last_sync` is at least that acceptance's. A save that carries nothing
  // any acceptance sent comes back exactly as it was, and applying it twice changes nothing more.
  LocalTimeData applied_to(LocalTimeData save) const;

  // `read`, the record just read from the file, with its pieces for the page: the ones it had
  // when this run last wrote or read the same record (cleared of what was accepted since, should
  // the reset not have reached the disk), else a new piece for each entry. It is now the record
  // on disk as far as this run knows, unless this run already knew it otherwise. An open entry
  // found in the file before this run wrote any is a session of a run that was killed: it is
  // answered closed where its seconds end, so that no later save keeps it open.
  LocalTimeData identified(const LocalTimeData& read);

  // The record on disk is now `record` (nothing: the file was removed).
  void written(std::optional<LocalTimeData> record) {
    on_disk_ = std::move(record);
    known_ = true;
  }

  // The record to store once `sent` was accepted and remembered, given `readable`, the readable
  // record the file holds: the record this run wrote there, cleared by identity, or, for a file
  // this run does not know, record_after_acceptance.
  LocalTimeData after_acceptance(const std::optional<LocalTimeData>& readable,
                                 const LocalTimeData& sent, std::uint64_t now) const;

  std::size_t remembered_sessions() const { return remembered_sessions_; }

 private:
  // Drops the oldest acceptance; pieces of the next one that continue an open session it sent
  // take its seconds along.
  void forget_oldest();
  LocalTimeData applied_by_span(LocalTimeData save) const;
  // A new piece for each entry of `record` that has none.
  void give_pieces(LocalTimeData& record);
  LocalTimeData applied_by_piece(LocalTimeData save) const;
  // `record` with the entries of killed runs closed.
  LocalTimeData with_stale_entries_closed(LocalTimeData record) const;

  struct Acceptance {
    std::vector<TimeSession> sent;
    std::uint64_t last_sync = 0;
  };
  // Sessions without pieces, by acceptance.
  std::deque<Acceptance> acceptances_;
  std::size_t remembered_sessions_ = 0;

  struct Taken {
    std::uint64_t seconds = 0;
    std::uint64_t last_sync = 0;  // of the latest acceptance that took any
  };
  std::unordered_map<std::string, Taken> taken_;
  std::optional<LocalTimeData> on_disk_;
  bool known_ = false;  // on_disk_ holds what this run wrote or first read
  std::uint64_t next_file_piece_ = 1;
  // The pieces of the open entries a killed run left in the file.
  std::unordered_set<std::string> stale_open_pieces_;
};

}  // namespace korvel
