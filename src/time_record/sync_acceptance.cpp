#include "time_record/sync_acceptance.h"

#include <algorithm>
#include <limits>

namespace korvel {
namespace {

constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxSeconds - b ? kMaxSeconds : a + b;
}

std::uint64_t saturating_subtract(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// Where a session's seconds lie: from its start to its end, an open one's end being where its
// seconds would run out.
std::uint64_t span_end(const TimeSession& session) {
  return session.end_time.value_or(saturating_add(session.start_time, session.duration));
}

std::uint64_t span_length(const TimeSession& session) {
  return saturating_subtract(span_end(session), session.start_time);
}

bool lies_inside(const TimeSession& inner, const TimeSession& outer) {
  return inner.start_time >= outer.start_time && span_end(inner) <= span_end(outer);
}

// What one stored entry loses.
struct Loss {
  bool exact = false;            // the entry is what was sent, to the second
  bool absorbed_any = false;     // pieces of it were sent
  std::uint64_t absorbed = 0;    // their seconds
  std::uint64_t latest_end = 0;  // where the last of them ended
  bool older_save = false;       // a longer sent session carried it
  std::uint64_t carried = 0;     // the seconds of it that one carried

  bool touched() const { return exact || absorbed_any || older_save; }
};

class Removal {
 public:
  Removal(const std::vector<TimeSession>& stored, std::span<const TimeSession> sent)
      : stored_(stored), sent_(sent), losses_(stored.size()), taken_(sent.size(), false) {}

  void match() {
    match_exact();
    absorb_pieces();
    clear_older_saves();
  }

  // The entries with their losses applied; adds the seconds removed to `removed` and counts
  // the entries that lost any in `matched`.
  std::vector<TimeSession> apply(std::uint64_t& removed, std::size_t& matched) const {
    std::vector<TimeSession> kept;
    kept.reserve(stored_.size());
    for (std::size_t i = 0; i < stored_.size(); ++i) {
      TimeSession entry = stored_[i];
      const Loss& loss = losses_[i];
      if (!loss.touched()) {
        kept.push_back(entry);
        continue;
      }
      ++matched;
      const std::uint64_t lost =
          loss.exact ? entry.duration
                     : std::min(entry.duration, saturating_add(loss.absorbed, loss.carried));
      removed = saturating_add(removed, lost);
      if (lost == entry.duration) {
        continue;
      }
      entry.duration -= lost;
      if (loss.absorbed_any) {
        // The rest follows the sent pieces, but never claims more seconds than its span holds.
        std::uint64_t start = loss.latest_end;
        if (entry.end_time) {
          start = std::min(start, saturating_subtract(*entry.end_time, entry.duration));
        }
        entry.start_time = std::max(entry.start_time, start);
      }
      kept.push_back(entry);
    }
    return kept;
  }

 private:
  // A sent session equal to an entry is that entry; each takes one.
  void match_exact() {
    for (std::size_t s = 0; s < sent_.size(); ++s) {
      for (std::size_t e = 0; e < stored_.size(); ++e) {
        if (!losses_[e].exact && stored_[e] == sent_[s]) {
          losses_[e].exact = true;
          taken_[s] = true;
          break;
        }
      }
    }
  }

  // An entry that starts where an untaken sent session inside it starts is the session those
  // pieces were sent from (an open session that went on, two sessions merged at the bound).
  bool anchored(std::size_t e) const {
    for (std::size_t s = 0; s < sent_.size(); ++s) {
      if (!taken_[s] && sent_[s].start_time == stored_[e].start_time &&
          lies_inside(sent_[s], stored_[e])) {
        return true;
      }
    }
    return false;
  }

  void absorb_pieces() {
    std::vector<bool> is_anchored(stored_.size(), false);
    for (std::size_t e = 0; e < stored_.size(); ++e) {
      is_anchored[e] = !losses_[e].exact && anchored(e);
    }
    for (std::size_t s = 0; s < sent_.size(); ++s) {
      if (taken_[s]) {
        continue;
      }
      std::size_t best = kNone;
      for (std::size_t e = 0; e < stored_.size(); ++e) {
        if (is_anchored[e] && lies_inside(sent_[s], stored_[e]) &&
            (best == kNone || span_length(stored_[e]) < span_length(stored_[best]))) {
          best = e;
        }
      }
      if (best == kNone) {
        continue;
      }
      Loss& loss = losses_[best];
      loss.absorbed = saturating_add(loss.absorbed, sent_[s].duration);
      loss.latest_end =
          loss.absorbed_any ? std::max(loss.latest_end, span_end(sent_[s])) : span_end(sent_[s]);
      loss.absorbed_any = true;
      taken_[s] = true;
    }
  }

  // A sent session still untaken may be newer than the record: an entry that starts where it
  // starts and lies inside it, with any other entries inside it, is an older save of it.
  void clear_older_saves() {
    for (std::size_t s = 0; s < sent_.size(); ++s) {
      if (taken_[s]) {
        continue;
      }
      const TimeSession& longer = sent_[s];
      auto untouched_inside = [&](std::size_t e) {
        return !losses_[e].touched() && lies_inside(stored_[e], longer);
      };
      bool anchor = false;
      for (std::size_t e = 0; e < stored_.size() && !anchor; ++e) {
        anchor = untouched_inside(e) && stored_[e].start_time == longer.start_time;
      }
      if (!anchor) {
        continue;
      }
      std::uint64_t left = longer.duration;
      for (std::size_t e = 0; e < stored_.size(); ++e) {
        if (untouched_inside(e)) {
          losses_[e].older_save = true;
          losses_[e].carried = std::min(left, stored_[e].duration);
          left -= losses_[e].carried;
        }
      }
      taken_[s] = true;
    }
  }

  const std::vector<TimeSession>& stored_;
  std::span<const TimeSession> sent_;
  std::vector<Loss> losses_;
  std::vector<bool> taken_;
};

}  // namespace

SentSecondsRemoval remove_sent_seconds(LocalTimeData record, std::span<const TimeSession> sent) {
  if (sent.empty() || record.sessions.empty()) {
    return {std::move(record), 0, 0};
  }
  Removal removal(record.sessions, sent);
  removal.match();
  std::uint64_t removed = 0;
  std::size_t matched = 0;
  std::vector<TimeSession> kept = removal.apply(removed, matched);
  record.sessions = std::move(kept);
  record.total_unsync_time = saturating_subtract(record.total_unsync_time, removed);
  return {std::move(record), removed, matched};
}

LocalTimeData record_after_acceptance(const std::optional<LocalTimeData>& stored,
                                      const LocalTimeData& sent, std::uint64_t now) {
  if (!stored) {
    return LocalTimeData{sent.device_id, {}, now, 0};
  }
  LocalTimeData after = remove_sent_seconds(*stored, sent.sessions).record;
  after.device_id = sent.device_id;
  after.last_sync = now;
  return after;
}

namespace {

// Whether `later`, sent by a later sync, is the rest of the open session `earlier` was sent
// from: what is left of an entry after a piece was taken out starts where that piece ended.
bool continues(const TimeSession& earlier, const TimeSession& later) {
  return !earlier.end_time && later.start_time == span_end(earlier) &&
         later.start_time > earlier.start_time;
}

// One sent session standing for `earlier` and then `later`: a page that reports the session
// with its real start loses both at once.
TimeSession joined(const TimeSession& earlier, const TimeSession& later) {
  return {earlier.start_time, later.end_time, saturating_add(earlier.duration, later.duration)};
}

}  // namespace

namespace {

bool has_pieces(const LocalTimeData& record) {
  return std::any_of(record.sessions.begin(), record.sessions.end(),
                     [](const TimeSession& session) { return !session.pieces.empty(); });
}

}  // namespace

void AcceptedSyncs::remember(const LocalTimeData& sent, std::uint64_t last_sync) {
  if (sent.sessions.empty()) {
    return;
  }
  LocalTimeData without_identity = sent;
  without_identity.sessions.clear();
  for (const TimeSession& session : sent.sessions) {
    if (session.pieces.empty()) {
      without_identity.sessions.push_back(session);
      continue;
    }
    // The platform received `duration` seconds of this entry: what was left of each piece, in
    // order, as far as they go.
    std::uint64_t budget = session.duration;
    for (const SessionPiece& piece : session.pieces) {
      Taken& taken = taken_[piece.id];
      const std::uint64_t left = saturating_subtract(piece.seconds, taken.seconds);
      const std::uint64_t carried = std::min(left, budget);
      taken.seconds = saturating_add(taken.seconds, carried);
      taken.last_sync = std::max(taken.last_sync, last_sync);
      budget -= carried;
    }
  }
  if (without_identity.sessions.empty()) {
    return;
  }
  // One sync larger than the whole bound keeps its newest sessions.
  const std::vector<TimeSession>& plain = without_identity.sessions;
  const std::size_t keep = std::min(plain.size(), kMaxRememberedSessions);
  std::vector<TimeSession> sessions(plain.end() - static_cast<std::ptrdiff_t>(keep), plain.end());
  remembered_sessions_ += keep;
  acceptances_.push_back({std::move(sessions), last_sync});
  while (remembered_sessions_ > kMaxRememberedSessions) {
    forget_oldest();
  }
}
void AcceptedSyncs::forget_oldest() {
  Acceptance oldest = std::move(acceptances_.front());
  acceptances_.pop_front();
  remembered_sessions_ -= oldest.sent.size();
  if (acceptances_.empty()) {
    return;
  }
  // A session still open in the page goes on across syncs and is saved from its real start;
  // the pieces that later syncs sent of it take along what the forgotten one sent, so that it
  // still loses every second sent of it.
  for (TimeSession& later : acceptances_.front().sent) {
    for (const TimeSession& earlier : oldest.sent) {
      if (continues(earlier, later)) {
        later = joined(earlier, later);
        break;
      }
    }
  }
}

LocalTimeData AcceptedSyncs::applied_to(LocalTimeData save) const {
  return has_pieces(save) ? applied_by_piece(std::move(save)) : applied_by_span(std::move(save));
}

LocalTimeData AcceptedSyncs::applied_by_piece(LocalTimeData save) const {
  if (taken_.empty()) {
    return save;
  }
  std::vector<TimeSession> kept;
  kept.reserve(save.sessions.size());
  std::uint64_t removed = 0;
  for (TimeSession& entry : save.sessions) {
    std::uint64_t left = 0;
    bool matched = false;
    for (const SessionPiece& piece : entry.pieces) {
      const auto taken = taken_.find(piece.id);
      if (taken == taken_.end()) {
        left = saturating_add(left, piece.seconds);
        continue;
      }
      matched = true;
      save.last_sync = std::max(save.last_sync, taken->second.last_sync);
      left = saturating_add(left, saturating_subtract(piece.seconds, taken->second.seconds));
    }
    if (!matched) {
      kept.push_back(std::move(entry));
      continue;
    }
    const std::uint64_t duration = std::min(entry.duration, left);
    removed = saturating_add(removed, entry.duration - duration);
    if (duration == 0) {
      continue;
    }
    // A session as the page reported it, one piece of its whole length: the rest starts where
    // what was taken ended. A rest is left where it is, so that taking out twice moves nothing.
    if (entry.pieces.size() == 1 && entry.pieces.front().seconds == entry.duration) {
      std::uint64_t start = saturating_add(entry.start_time, entry.duration - duration);
      if (entry.end_time) {
        start = std::min(start, saturating_subtract(*entry.end_time, duration));
      }
      entry.start_time = std::max(entry.start_time, start);
    }
    entry.duration = duration;
    kept.push_back(std::move(entry));
  }
  save.sessions = std::move(kept);
  save.total_unsync_time = saturating_subtract(save.total_unsync_time, removed);
  return save;
}

void AcceptedSyncs::give_pieces(LocalTimeData& record) {
  for (TimeSession& session : record.sessions) {
    if (session.pieces.empty()) {
      session.pieces = {{"file-" + std::to_string(next_file_piece_++), session.duration}};
    }
  }
}

LocalTimeData AcceptedSyncs::with_stale_entries_closed(LocalTimeData record) const {
  for (TimeSession& session : record.sessions) {
    const bool stale =
        !session.end_time && !session.pieces.empty() &&
        std::all_of(session.pieces.begin(), session.pieces.end(), [&](const SessionPiece& piece) {
          return stale_open_pieces_.contains(piece.id);
        });
    if (stale) {
      session.end_time = session.start_time + session.duration;
    }
  }
  return record;
}

LocalTimeData AcceptedSyncs::identified(const LocalTimeData& read) {
  if (on_disk_ && without_pieces(*on_disk_) == read) {
    // Entries written without identities (a caller that predates them) get theirs now, once.
    give_pieces(*on_disk_);
    return with_stale_entries_closed(applied_to(*on_disk_));
  }
  LocalTimeData fresh = read;
  give_pieces(fresh);
  // A load runs beside the writes: one that read the file before a write this run knows of
  // changes nothing of what is known.
  if (!known_) {
    for (const TimeSession& session : fresh.sessions) {
      if (!session.end_time) {
        for (const SessionPiece& piece : session.pieces) {
          stale_open_pieces_.insert(piece.id);
        }
      }
    }
    on_disk_ = fresh;
    known_ = true;
  }
  return with_stale_entries_closed(fresh);
}

LocalTimeData AcceptedSyncs::after_acceptance(const std::optional<LocalTimeData>& readable,
                                              const LocalTimeData& sent, std::uint64_t now) const {
  if (readable && on_disk_ && without_pieces(*on_disk_) == *readable) {
    LocalTimeData after = applied_to(*on_disk_);
    after.device_id = sent.device_id;
    after.last_sync = now;
    return after;
  }
  return record_after_acceptance(readable, without_pieces(sent), now);
}

LocalTimeData AcceptedSyncs::applied_by_span(LocalTimeData save) const {
  for (const Acceptance& acceptance : acceptances_) {
    SentSecondsRemoval removal = remove_sent_seconds(std::move(save), acceptance.sent);
    save = std::move(removal.record);
    if (removal.matched_sessions > 0) {
      save.last_sync = std::max(save.last_sync, acceptance.last_sync);
    }
  }
  return save;
}

}  // namespace korvel
