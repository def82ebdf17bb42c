#include "bridge/page_message_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_context.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::TempHome;

// The main thread is the test's own, its loop the queue the test drains. A worker runs its work
// on a thread of its own and, as GLib's tasks do, lets the work go only on the main loop.
class TestThreads : public ShellThreads {
 public:
  TestThreads() { jobs_.mark_main_thread(); }
  ~TestThreads() override {
    for (std::thread& worker : workers_) {
      worker.join();
    }
  }

  bool is_main_thread() const override { return jobs_.is_main_thread(); }
  void run_on_main_thread(std::function<void()> job) override { jobs_.run(std::move(job)); }
  void run_on_worker_thread(std::function<void()> work) override {
    std::lock_guard lock(workers_mutex_);
    workers_.emplace_back([this, work = std::move(work)]() mutable {
      work();
      jobs_.run([done = std::move(work)] {});
    });
  }

  // Runs the loop once over what is queued now.
  void drain() {
    std::deque<MainThreadJobs::Job> due;
    {
      std::lock_guard lock(queue_mutex_);
      due.swap(queue_);
    }
    for (auto& job : due) {
      job();
    }
  }
  void end_loop() { jobs_.end_loop(); }
  void release_kept_jobs() { jobs_.release_kept_jobs(); }
  void join_workers() {
    std::lock_guard lock(workers_mutex_);
    for (std::thread& worker : workers_) {
      worker.join();
    }
    workers_.clear();
  }

 private:
  std::mutex queue_mutex_;
  std::deque<MainThreadJobs::Job> queue_;
  MainThreadJobs jobs_{[this](MainThreadJobs::Job job) {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(job));
  }};
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
};

// What became of one reply: its answer and the thread that let it go.
struct ReplyLog {
  std::mutex mutex;
  std::optional<Result<std::string>> answer;
  std::optional<std::thread::id> released_on;

  bool released() {
    std::lock_guard lock(mutex);
    return released_on.has_value();
  }
};

class RecordingReply : public PageReply {
 public:
  explicit RecordingReply(std::shared_ptr<ReplyLog> log) : log_(std::move(log)) {}
  ~RecordingReply() override {
    std::lock_guard lock(log_->mutex);
    log_->released_on = std::this_thread::get_id();
  }
  void answer(Result<std::string> outcome) override {
    std::lock_guard lock(log_->mutex);
    log_->answer = std::move(outcome);
  }
  void acknowledge() override { answer(std::string("null")); }

 private:
  std::shared_ptr<ReplyLog> log_;
};

// Keeps the text alive as the engine's buffer would.
std::optional<PageMessage> message_of(const std::string& text) {
  auto owned = std::make_shared<std::string>(text);
  return PageMessage{std::shared_ptr<const char>(owned, owned->c_str()), *owned};
}

std::string record_with(int duration) {
  return R"({"device_id":"d","sessions":[{"start_time":1,"end_time":)" +
         std::to_string(1 + duration) + R"(,"duration":)" + std::to_string(duration) +
         R"(}],"last_sync":0,"total_unsync_time":)" + std::to_string(duration) + "}";
}

// Pads a call text past the size that is parsed on the main thread.
std::string large(const std::string& call_json) {
  return call_json.substr(0, call_json.size() - 1) + R"(,"pad":")" +
         std::string(PageMessageBridge::kMainThreadMessageBytes, 'x') + "\"}";
}

class PageMessageBridgeTest : public ::testing::Test {
 protected:
  PageMessageBridgeTest() {
    context_->state = AppState::create("http://127.0.0.1:9");
    context_->store = TimeStore(
        [folder = home_.data_dir()]() -> Result<std::filesystem::path> { return folder; });
  }

  std::shared_ptr<ReplyLog> send(const std::string& text) {
    auto log = std::make_shared<ReplyLog>();
    bridge_.receive(message_of(text), std::make_unique<RecordingReply>(log));
    return log;
  }

  // Runs the loop until `done` holds or two seconds pass.
  bool run_loop_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      threads_->drain();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  TempHome home_;
  std::shared_ptr<CommandContext> context_ = std::make_shared<CommandContext>();
  std::shared_ptr<TestThreads> threads_ = std::make_shared<TestThreads>();
  PageMessageBridge bridge_{std::make_shared<OrderedCommandDispatcher>(context_),
                            std::weak_ptr<FacilityWindow>(), threads_, [](std::string_view) {}};
};

const std::string kStatusCall = R"({"cmd":"get_time_tracking_status","args":{}})";

// Answers come from worker threads (the command pool, the parser of a large message) while
// copies of the pending answer travel with them; whichever copy goes last, the engine's reply is
// used and let go on the main thread only.
TEST_F(PageMessageBridgeTest, EveryReplyIsAnsweredAndLetGoOnTheMainThread) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a command answered by the pool", "invoke\n" + kStatusCall},
      {"a large command", "invoke\n" + large(kStatusCall)},
      {"a large call that cannot be read", "invoke\n" + large(R"({"cmd":7})")},
      {"a large unknown name", "invoke\n" + large(R"({"cmd":"no_such","args":{}})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = send(c.text);
    ASSERT_TRUE(run_loop_until([&] { return log->released(); }));
    std::lock_guard lock(log->mutex);
    EXPECT_TRUE(log->answer.has_value());
    EXPECT_EQ(*log->released_on, std::this_thread::get_id());
  }
}

TEST_F(PageMessageBridgeTest, AfterTheLoopHasEndedRepliesWaitForTheMainThreadToLetThemGo) {
  const std::string texts[] = {"invoke\n" + kStatusCall, "invoke\n" + large(kStatusCall),
                               "invoke\n" + large(R"({"cmd":7})")};
  std::vector<std::shared_ptr<ReplyLog>> logs;
  threads_->end_loop();
  for (const std::string& text : texts) {
    logs.push_back(send(text));
  }
  // Long enough for the pool and the parsers to have answered and dropped their copies.
  std::this_thread::sleep_for(300ms);
  threads_->join_workers();
  for (const auto& log : logs) {
    EXPECT_FALSE(log->released()) << "let go on a worker thread";
  }
  threads_->release_kept_jobs();
  for (const auto& log : logs) {
    ASSERT_TRUE(log->released());
    EXPECT_EQ(*log->released_on, std::this_thread::get_id());
  }
}

// A large message that turns out to be no record write gives its place in the write lane up on
// the thread that finds out; with the main loop gone (its closure is never destroyed), a later
// save still runs and the exit's wait for the writes ends at once.
TEST_F(PageMessageBridgeTest, ALargeMessageThatIsNoRecordWriteHoldsNoPlaceAfterTheLoopHasEnded) {
  const struct {
    const char* what;
    std::string call;
  } cases[] = {
      {"a call that cannot be read", large(R"({"cmd":7})")},
      {"a built-in", large(R"({"cmd":"plugin:app|version","args":{}})")},
      {"a command that writes no record", large(kStatusCall)},
      {"an unknown name", large(R"({"cmd":"no_such","args":{}})")},
  };
  threads_->end_loop();
  int duration = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    send("invoke\n" + c.call);
    send("invoke\n" + std::string(R"({"cmd":"save_local_time_data","args":{"timeData":)") +
         record_with(duration) + "}}");
    EXPECT_TRUE(context_->record_lane.wait_until_idle(2s));
    ++duration;
  }
  threads_->join_workers();
  threads_->release_kept_jobs();
}

}  // namespace
}  // namespace korvel
