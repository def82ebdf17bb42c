#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace korvel {

// The syncs whose request has gone out and whose outcome is not stored yet. The platform may
// have accepted any of them, so the exit gives their answers a moment to arrive.
class SyncsInFlight {
 public:
  // Counts one sync from its construction, once its request is out, until it goes, once the
  // sync's outcome is stored (or the sync has failed).
  class Mark {
   public:
    explicit Mark(SyncsInFlight& syncs);
    ~Mark();
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

   private:
    SyncsInFlight& syncs_;
  };

  // Waits until no sync is in flight or until `deadline`. True when none is left.
  bool wait_until_none(std::chrono::steady_clock::time_point deadline);

  std::size_t count();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

}  // namespace korvel
