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

// Takes the seconds that `sent` carried out of `record`. A stored session is matched by its
// start time: the first `duration` seconds the sync sent from that start are removed, so an entry
// no longer than that goes, and a longer one keeps the rest, starting where the sent part ended
// (its end time unchanged). Sessions the sync did not carry stay whole; a page that saw the
// acceptance has moved its sessions past the sent part, so they match nothing. The unsynced
// total goes down by exactly the seconds removed, never below 0. Sent sessions that share a
// start time count together.
SentSecondsRemoval remove_sent_seconds(LocalTimeData record, std::span<const TimeSession> sent);

// The record to store once the platform has accepted `sent` (or there was nothing to report):
// `stored`, the readable record on disk at that moment, with the sent seconds removed, the sync's
// time as `last_sync` and the sent record's device id. Without a readable record, the empty
// record of a fresh sync: no sessions, nothing unsynced.
LocalTimeData record_after_acceptance(const std::optional<LocalTimeData>& stored,
                                      const LocalTimeData& sent, std::uint64_t now);

// The syncs the platform has accepted during this run, oldest first. A page that never saw an
// acceptance (it was leaving, or reloading) still holds the seconds it sent; every later save is
// cleared of them here before it is stored, so they are neither kept nor sent twice.
class AcceptedSyncs {
 public:
  // Enough for any day of syncs: the page holds at most one in flight and keeps at most 100
  // sessions, so only a stale save within moments of its acceptance needs the memory at all.
  static constexpr std::size_t kMaxRememberedSessions = 10000;

  // Remembers what an accepted sync sent and the `last_sync` it stored. A sync that sent no
  // session is not kept: it has nothing to take out of later saves. Beyond
  // kMaxRememberedSessions, the oldest acceptances are forgotten first.
  void remember(const LocalTimeData& sent, std::uint64_t last_sync);

  // `save` with the seconds of every remembered acceptance removed, in acceptance order. When a
  // session matched an acceptance, `last_sync` is at least that acceptance's. A save that carries
  // nothing any acceptance sent comes back exactly as it was.
  LocalTimeData applied_to(LocalTimeData save) const;

  std::size_t remembered_sessions() const { return remembered_sessions_; }

 private:
  struct Acceptance {
    std::vector<TimeSession> sent;
    std::uint64_t last_sync = 0;
  };
  std::deque<Acceptance> acceptances_;
  std::size_t remembered_sessions_ = 0;
};

}  // namespace korvel
