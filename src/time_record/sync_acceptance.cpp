#include "time_record/sync_acceptance.h"

#include <algorithm>
#include <limits>
#include <map>

namespace korvel {
namespace {

constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxSeconds - b ? kMaxSeconds : a + b;
}

std::uint64_t saturating_subtract(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// Seconds sent per start time.
std::map<std::uint64_t, std::uint64_t> sent_by_start(std::span<const TimeSession> sent) {
  std::map<std::uint64_t, std::uint64_t> by_start;
  for (const TimeSession& session : sent) {
    std::uint64_t& seconds = by_start[session.start_time];
    seconds = saturating_add(seconds, session.duration);
  }
  return by_start;
}

}  // namespace

SentSecondsRemoval remove_sent_seconds(LocalTimeData record, std::span<const TimeSession> sent) {
  if (sent.empty()) {
    return {std::move(record), 0, 0};
  }
  const std::map<std::uint64_t, std::uint64_t> by_start = sent_by_start(sent);
  std::uint64_t removed = 0;
  std::size_t matched = 0;
  std::vector<TimeSession> kept;
  kept.reserve(record.sessions.size());
  for (TimeSession& session : record.sessions) {
    const auto match = by_start.find(session.start_time);
    if (match == by_start.end()) {
      kept.push_back(session);
      continue;
    }
    ++matched;
    const std::uint64_t sent_seconds = match->second;
    if (session.duration <= sent_seconds) {
      removed = saturating_add(removed, session.duration);
      continue;
    }
    removed = saturating_add(removed, sent_seconds);
    session.start_time = saturating_add(session.start_time, sent_seconds);
    session.duration -= sent_seconds;
    kept.push_back(session);
  }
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

void AcceptedSyncs::remember(const LocalTimeData& sent, std::uint64_t last_sync) {
  if (sent.sessions.empty()) {
    return;
  }
  // One sync larger than the whole bound keeps its newest sessions.
  const std::size_t keep = std::min(sent.sessions.size(), kMaxRememberedSessions);
  std::vector<TimeSession> sessions(sent.sessions.end() - static_cast<std::ptrdiff_t>(keep),
                                    sent.sessions.end());
  while (!acceptances_.empty() && remembered_sessions_ + keep > kMaxRememberedSessions) {
    remembered_sessions_ -= acceptances_.front().sent.size();
    acceptances_.pop_front();
  }
  remembered_sessions_ += keep;
  acceptances_.push_back({std::move(sessions), last_sync});
}

LocalTimeData AcceptedSyncs::applied_to(LocalTimeData save) const {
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
