#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace korvel {

// The one order in which writes of the stored record run: the page's saves and clears in the
// order their messages were received, whatever their size, and the acceptance of a sync at the
// moment the platform answered. A place in the order is taken as soon as a write is known to
// come (a message received, before its text is read) and given its work later, from any thread;
// the works run one at a time, each once every earlier place has run or been given up.
//
// The lane has no thread of its own: a work starts on the thread that makes it due (the one that
// fills or gives up the place before it, or the one that finishes the work before it), so it
// never waits for a free worker of a pool that may be busy waiting for the lane. That thread may
// be the main thread: a work only hands its job to a thread of its own and returns.
class RecordWriteLane {
 public:
  // Called once by a work when it has finished, from any thread.
  using Finished = std::function<void()>;
  // REQUIRES: does not throw, and calls `finished` exactly once.
  using Work = std::function<void(Finished finished)>;

  struct State;
  struct Ticket;

  // A place in the order. Copies share it; when the last copy goes without having been filled,
  // the lane goes past it.
  class Place {
   public:
    // Gives the place its work. REQUIRES: the place has not been filled before.
    void fill(Work work) const;
    // Gives the place up at once, on the calling thread, when its message turned out to be no
    // record write: the lane goes past it without waiting for the last copy to go (which may
    // sit in a closure that only a main loop, perhaps ended, would destroy). Does nothing to a
    // place already filled or given up.
    void give_up() const;

   private:
    friend class RecordWriteLane;
    explicit Place(std::shared_ptr<Ticket> ticket) : ticket_(std::move(ticket)) {}
    std::shared_ptr<Ticket> ticket_;
  };

  RecordWriteLane();
  RecordWriteLane(const RecordWriteLane&) = delete;
  RecordWriteLane& operator=(const RecordWriteLane&) = delete;

  // The next place, after every place taken before. May be called from any thread.
  Place reserve();

  // Runs `step` on the calling thread in a place taken now, once every earlier place is done, and
  // returns its outcome; an exception from `step` comes out here and the lane goes on.
  // REQUIRES: not called from a work of this lane.
  Status run_in_turn(std::function<Status()> step);

  // Waits until every place taken so far, and any taken meanwhile, has run or been given up, or
  // until `limit` has passed. True when nothing is left.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvel
