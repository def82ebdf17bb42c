/*
 * Counts live marks under a mutex and lets a waiter sleep until the count is zero.
 */
#include "commands/syncs_in_flight.h"

namespace korvel {

SyncsInFlight::Mark::Mark(SyncsInFlight& syncs) : syncs_(syncs) {
  std::lock_guard lock(syncs_.mutex_);
  ++syncs_.count_;
}

SyncsInFlight::Mark::~Mark() {
  {
    std::lock_guard lock(syncs_.mutex_);
    --syncs_.count_;
  }
  syncs_.changed_.notify_all();
}

bool SyncsInFlight::wait_until_none(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The count is tested again at each wake-up: when one of two marks goes, the waiter sees 1 and
  // sleeps on.
  return changed_.wait_until(lock, deadline, [&] { return count_ == 0; });
}

std::size_t SyncsInFlight::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace korvel
