#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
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

// The syncs the platform has accepted during this run, oldest first. The page reports every
// session from its real start with its whole length, whatever was sent of it meanwhile, and a
// page that never saw an acceptance (it was leaving, or reloading) still holds the closed
// sessions it sent; every later save and the next sync's record are cleared of them here, so
// they are neither kept nor sent twice.
class AcceptedSyncs {
 public:
  // Enough for days of syncs: the page holds at most one in flight and keeps at most 100
  // sessions; the open session's pieces are joined when older acceptances are forgotten, so a
  // session that runs across more syncs than this still loses every second sent of it.
  static constexpr std::size_t kMaxRememberedSessions = 10000;

  // Remembers what an accepted sync sent and the `last_sync` it stored. A sync that sent no
  // session is not kept: it has nothing to take out of later saves. Beyond
  // kMaxRememberedSessions, the oldest acceptances are forgotten first, except for what they
  // sent of a session that a later acceptance sent the rest of.
  void remember(const LocalTimeData& sent, std::uint64_t last_sync);

  // `save` with the seconds of every remembered acceptance removed, in acceptance order. When a
  // session matched an acceptance, `last_sync` is at least that acceptance's. A save that carries
  // nothing any acceptance sent comes back exactly as it was.
  LocalTimeData applied_to(LocalTimeData save) const;

  std::size_t remembered_sessions() const { return remembered_sessions_; }

 private:
  // Drops the oldest acceptance; pieces of the next one that continue an open session it sent
  // take its seconds along.
  void forget_oldest();

  struct Acceptance {
    std::vector<TimeSession> sent;
    std::uint64_t last_sync = 0;
  };
  std::deque<Acceptance> acceptances_;
  std::size_t remembered_sessions_ = 0;
};

}  // namespace korvel
