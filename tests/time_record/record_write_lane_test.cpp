#include "time_record/record_write_lane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/expect_failure.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// The order in which works ran, by the number the test gave them.
class RunLog {
 public:
  RecordWriteLane::Work work(int number) {
    return [this, number](const RecordWriteLane::Finished& finished) {
      {
        std::lock_guard lock(mutex_);
        order_.push_back(number);
      }
      finished();
    };
  }
  std::vector<int> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

TEST(RecordWriteLaneTest, WorksRunInTheOrderTheirPlacesWereTakenWhateverOrderTheyAreFilled) {
  struct Case {
    const char* name;
    std::vector<int> fill_order;  // indexes of the places, 0 taken first
  } cases[] = {
      {"in order", {0, 1, 2, 3}},
      {"reversed", {3, 2, 1, 0}},
      {"the first last", {1, 2, 3, 0}},
      {"shuffled", {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordWriteLane lane;
    RunLog log;
    std::vector<RecordWriteLane::Place> places;
    for (int i = 0; i < 4; ++i) {
      places.push_back(lane.reserve());
    }
    // Each place is filled from a thread of its own, as parsed messages and answers arrive.
    for (int index : c.fill_order) {
      std::thread([&, index] { places[index].fill(log.work(index)); }).join();
    }
    EXPECT_TRUE(lane.wait_until_idle(5s));
    EXPECT_EQ(log.order(), (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST(RecordWriteLaneTest, APlaceGivenUpIsPassedOver) {
  RecordWriteLane lane;
  RunLog log;
  auto first = lane.reserve();
  std::optional<RecordWriteLane::Place> unreadable = lane.reserve();
  auto third = lane.reserve();
  third.fill(log.work(3));
  first.fill(log.work(1));
  EXPECT_EQ(log.order(), (std::vector<int>{1}));
  EXPECT_FALSE(lane.wait_until_idle(50ms));
  unreadable.reset();  // the message could not be read: no work comes
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(log.order(), (std::vector<int>{1, 3}));
}

// A copy of the place may live on in a closure that only an ended main loop would destroy: giving
// the place up on the thread that knows lets the later works run at once, and a fill or a second
// give-up afterwards changes nothing.
TEST(RecordWriteLaneTest, APlaceGivenUpWhileACopyLivesOnIsPassedOverAtOnce) {
  RecordWriteLane lane;
  RunLog log;
  const RecordWriteLane::Place no_write = lane.reserve();
  const RecordWriteLane::Place kept_copy = no_write;  // held by a closure nobody destroys
  lane.reserve().fill(log.work(2));
  EXPECT_FALSE(lane.wait_until_idle(50ms));
  std::thread([&] { no_write.give_up(); }).join();
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(log.order(), (std::vector<int>{2}));
  kept_copy.give_up();
  kept_copy.fill(log.work(1));
  lane.reserve().fill(log.work(3));
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(log.order(), (std::vector<int>{2, 3}));
}

TEST(RecordWriteLaneTest, ALaterWorkWaitsUntilTheOneBeforeHasFinishedOnAnotherThread) {
  RecordWriteLane lane;
  RunLog log;
  std::promise<RecordWriteLane::Finished> handed;
  lane.reserve().fill([&](RecordWriteLane::Finished finished) {
    handed.set_value(std::move(finished));  // finishes later, elsewhere
  });
  lane.reserve().fill(log.work(2));
  RecordWriteLane::Finished finish_first = handed.get_future().get();
  EXPECT_TRUE(log.order().empty());
  EXPECT_FALSE(lane.wait_until_idle(50ms));

  std::thread([&] { finish_first(); }).join();
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(log.order(), (std::vector<int>{2}));
}

TEST(RecordWriteLaneTest, RunInTurnWaitsForTheWritesAheadAndGivesTheOutcome) {
  RecordWriteLane lane;
  auto ahead = lane.reserve();
  std::vector<std::string> steps;
  std::future<Status> acceptance = std::async(std::launch::async, [&] {
    return lane.run_in_turn([&]() -> Status {
      steps.push_back("acceptance");
      return failure(std::string(kWriteTimeDataFailed) + "disk full");
    });
  });
  EXPECT_EQ(acceptance.wait_for(100ms), std::future_status::timeout);
  ahead.fill([&](const RecordWriteLane::Finished& finished) {
    steps.push_back("save received before");
    finished();
  });
  const Status outcome = acceptance.get();
  ASSERT_FAILURE(outcome, std::string(kWriteTimeDataFailed) + "disk full");
  EXPECT_EQ(steps, (std::vector<std::string>{"save received before", "acceptance"}));
}

TEST(RecordWriteLaneTest, AnExceptionInRunInTurnReachesTheCallerAndTheLaneGoesOn) {
  RecordWriteLane lane;
  EXPECT_THROW(lane.run_in_turn([]() -> Status { throw std::runtime_error("bad_alloc"); }),
               std::runtime_error);
  RunLog log;
  lane.reserve().fill(log.work(1));
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(log.order(), (std::vector<int>{1}));
}

TEST(RecordWriteLaneTest, ALongRowOfQuickWorksDoesNotDeepenTheStack) {
  // Each work finishes before returning, filled in reverse so that the last fill makes them all
  // due at once: run by recursion, this would overflow the stack.
  RecordWriteLane lane;
  constexpr int kWorks = 200000;
  std::vector<RecordWriteLane::Place> places;
  places.reserve(kWorks);
  for (int i = 0; i < kWorks; ++i) {
    places.push_back(lane.reserve());
  }
  int ran = 0;
  for (int i = kWorks - 1; i >= 0; --i) {
    places[i].fill([&ran](const RecordWriteLane::Finished& finished) {
      ++ran;
      finished();
    });
  }
  EXPECT_TRUE(lane.wait_until_idle(5s));
  EXPECT_EQ(ran, kWorks);
}

TEST(RecordWriteLaneTest, AnIdleLaneAnswersAtOnce) {
  RecordWriteLane lane;
  EXPECT_TRUE(lane.wait_until_idle(0ms));
}

}  // namespace
}  // namespace korvel
