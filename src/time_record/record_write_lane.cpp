#include "time_record/record_write_lane.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace korvel {

struct RecordWriteLane::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next_place = 0;  // the number the next reserved place gets
  std::uint64_t turn = 0;        // the place that runs next
  // Places filled (or given up, with no work) ahead of their turn.
  std::map<std::uint64_t, Work> offered;
  bool working = false;

  bool idle() const { return turn == next_place && !working; }
};

struct RecordWriteLane::Ticket {
  Ticket(std::shared_ptr<State> lane_state, std::uint64_t place_number)
      : state(std::move(lane_state)), number(place_number) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket();

  std::shared_ptr<State> state;
  std::uint64_t number;
  std::atomic<bool> filled{false};
};

namespace {

using State = RecordWriteLane::State;

// How the run of one work ended, as seen by the thread that started it.
struct WorkRun {
  bool returned = false;  // the work's call returned to the thread that started it
  bool finished = false;  // the work has called its `finished`
};

// Runs every work that is due, one after another. A work that finishes later, on another thread,
// carries the loop on from there; one that finishes before returning lets this loop go on, so a
// row of quick works never deepens the stack.
void advance(const std::shared_ptr<State>& state) {
  for (;;) {
    RecordWriteLane::Work work;
    auto run = std::make_shared<WorkRun>();
    {
      std::unique_lock lock(state->mutex);
      if (state->working) {
        return;
      }
      const auto due = state->offered.find(state->turn);
      if (due == state->offered.end()) {
        lock.unlock();
        state->changed.notify_all();
        return;
      }
      work = std::move(due->second);
      state->offered.erase(due);
      ++state->turn;
      if (!work) {
        continue;  // given up
      }
      state->working = true;
    }
    auto once = std::make_shared<std::atomic<bool>>(false);
    work([state, run, once] {
      if (once->exchange(true)) {
        return;
      }
      bool carry_on_here = false;
      {
        std::lock_guard lock(state->mutex);
        state->working = false;
        run->finished = true;
        carry_on_here = run->returned;
      }
      state->changed.notify_all();
      if (carry_on_here) {
        advance(state);
      }
    });
    std::lock_guard lock(state->mutex);
    run->returned = true;
    if (!run->finished) {
      return;  // the work's `finished` carries on
    }
  }
}

void offer(const std::shared_ptr<State>& state, std::uint64_t number, RecordWriteLane::Work work) {
  {
    std::lock_guard lock(state->mutex);
    state->offered.emplace(number, std::move(work));
  }
  advance(state);
}

}  // namespace

RecordWriteLane::Ticket::~Ticket() {
  if (!filled) {
    offer(state, number, Work());
  }
}

void RecordWriteLane::Place::fill(Work work) const {
  if (ticket_->filled.exchange(true)) {
    return;
  }
  offer(ticket_->state, ticket_->number, std::move(work));
}

void RecordWriteLane::Place::give_up() const {
  if (ticket_->filled.exchange(true)) {
    return;
  }
  offer(ticket_->state, ticket_->number, Work());
}

RecordWriteLane::RecordWriteLane() : state_(std::make_shared<State>()) {}

RecordWriteLane::Place RecordWriteLane::reserve() {
  std::lock_guard lock(state_->mutex);
  return Place(std::make_shared<Ticket>(state_, state_->next_place++));
}

Status RecordWriteLane::run_in_turn(std::function<Status()> step) {
  auto turn = std::make_shared<std::promise<Finished>>();
  std::future<Finished> my_turn = turn->get_future();
  reserve().fill([turn](Finished finished) { turn->set_value(std::move(finished)); });
  // The step runs here, on the caller's thread, never on the thread that happened to make the
  // place due (the main thread, say); the lane waits for it either way.
  struct FinishWhenDone {
    Finished finished;
    ~FinishWhenDone() { finished(); }
  } finish_when_done{my_turn.get()};
  return step();
}

bool RecordWriteLane::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [this] { return state_->idle(); });
}

}  // namespace korvel
