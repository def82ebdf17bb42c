#include "platform_client/heartbeat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/line_collector.h"
#include "support/loopback_server.h"

namespace korvel {
namespace {

using testing::LineCollector;
using testing::Lines;
using testing::LoopbackServer;

const DeviceInfo kDevice{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"};

// Returns at once; before returning it runs the test's step for this cycle (numbered from 0),
// which may change the focus or clear `running`, as if that happened during the pause.
class ScriptedPause final : public Pause {
 public:
  using Step = std::function<void(int cycle)>;
  explicit ScriptedPause(Step step) : step_(std::move(step)) {}

  void wait(std::chrono::seconds duration) override {
    durations_.push_back(duration);
    threads_.push_back(std::this_thread::get_id());
    step_(cycles_++);
  }
  int cycles() const { return cycles_; }
  const std::vector<std::chrono::seconds>& durations() const { return durations_; }
  const std::vector<std::thread::id>& threads() const { return threads_; }

 private:
  Step step_;
  int cycles_ = 0;
  std::vector<std::chrono::seconds> durations_;
  std::vector<std::thread::id> threads_;
};

void set_focus(const SharedTracking& tracking, bool active, bool focused) {
  tracking->with([&](TrackingState& state) {
    state.is_active = active;
    state.is_focused = focused;
  });
}

struct Fixture {
  LoopbackServer server;
  LineCollector out;
  HeartbeatConfig config;

  Fixture() {
    config.device = kDevice;
    config.endpoint = {server.base_url(), {}};
    config.running = make_running_flag();
    config.tracking = std::make_shared<Guarded<TrackingState>>();
    config.out = out.sink();
  }
};

TEST(HeartbeatLoopTest, SendsOnlyForCyclesThatEndWithTheWindowFocused) {
  // One letter per cycle: the focus as it stands when that cycle's pause ends. "F" focused and
  // active, "U" neither; "a" and "f" have only one of the two flags. `running` is cleared during
  // the last pause, so that cycle is the last.
  static const struct {
    const char* name;
    bool focused_at_start;
    const char* focus_after_pause;
    int heartbeats;
  } cases[] = {
      {"window never focused", false, "UUUUUU", 0},
      {"focus lost before the pause ends", true, "U", 0},
      {"stop during a focused pause still sends once", true, "F", 1},
      {"focus comes and goes", false, "UFUFFU", 3},
      {"active without focus", true, "aa", 0},
      {"focus without activity", true, "ff", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    HeartbeatConfig& config = fixture.config;
    set_focus(config.tracking, c.focused_at_start, c.focused_at_start);
    const std::string script = c.focus_after_pause;
    std::vector<std::size_t> sent_before_pause;
    auto pause = std::make_shared<ScriptedPause>([&](int cycle) {
      sent_before_pause.push_back(fixture.server.requests().size());
      const char focus = script[cycle];
      set_focus(config.tracking, focus == 'F' || focus == 'a', focus == 'F' || focus == 'f');
      if (cycle + 1 == static_cast<int>(script.size())) {
        config.running->store(false);
      }
    });
    config.pause = pause;
    std::uint64_t now = 1700000000;
    config.clock = [&now] { return now++; };

    run_heartbeat_loop(config);

    EXPECT_EQ(pause->cycles(), static_cast<int>(script.size()));
    EXPECT_EQ(pause->durations(),
              std::vector<std::chrono::seconds>(script.size(), std::chrono::seconds(300)));
    const auto requests = fixture.server.requests();
    ASSERT_EQ(static_cast<int>(requests.size()), c.heartbeats);
    // Every heartbeat is sent after its cycle's pause, never before it.
    std::size_t sent = 0;
    for (std::size_t cycle = 0; cycle < script.size(); ++cycle) {
      EXPECT_EQ(sent_before_pause[cycle], sent) << "cycle " << cycle;
      sent += script[cycle] == 'F' ? 1 : 0;
    }
    // Each heartbeat reads the clock once.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].target, "/zarn/heartbeat");
      EXPECT_EQ(requests[i].body,
                R"({"device_id":"dev-1","timestamp":)" + std::to_string(1700000000 + i) + "000}");
    }
  }
}

TEST(HeartbeatLoopTest, StoppedBeforeStartingNeitherPausesNorSends) {
  Fixture fixture;
  fixture.config.running->store(false);
  auto pause = std::make_shared<ScriptedPause>([](int) {});
  fixture.config.pause = pause;
  run_heartbeat_loop(fixture.config);
  EXPECT_EQ(pause->cycles(), 0);
  EXPECT_TRUE(fixture.server.requests().empty());
  EXPECT_TRUE(fixture.out.lines().empty());
}

TEST(HeartbeatLoopTest, RunsManyCyclesWithoutRealPauses) {
  constexpr int kCycles = 100000;
  Fixture fixture;
  HeartbeatConfig& config = fixture.config;
  set_focus(config.tracking, false, false);
  // Focus arrives only in the last pause, together with the stop.
  auto pause = std::make_shared<ScriptedPause>([&](int cycle) {
    if (cycle + 1 == kCycles) {
      set_focus(config.tracking, true, true);
      config.running->store(false);
    }
  });
  config.pause = pause;
  config.clock = [] { return 42; };
  run_heartbeat_loop(config);
  EXPECT_EQ(pause->cycles(), kCycles);
  const auto requests = fixture.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"device_id":"dev-1","timestamp":42000})");
}

TEST(HeartbeatLoopTest, PrintsEachExchangeAndItsFailure) {
  static const struct {
    int status;
    const char* reason;
    const char* body;
    Lines lines;
  } cases[] = {
      {200, "OK", "ok", {"Sending heartbeat for device: dev-1", "Heartbeat successful: ok"}},
      {503,
       "Service Unavailable",
       "busy",
       {"Sending heartbeat for device: dev-1",
        "Heartbeat failed with status 503 Service Unavailable: busy",
        "Heartbeat error: Heartbeat failed with status: 503 Service Unavailable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Fixture fixture;
    fixture.server.answer(c.status, c.reason, c.body);
    HeartbeatConfig& config = fixture.config;
    config.pause = std::make_shared<ScriptedPause>([&](int) { config.running->store(false); });
    run_heartbeat_loop(config);
    EXPECT_EQ(fixture.out.lines(), c.lines);
  }
}

TEST(HeartbeatLoopTest, ExchangeWithoutAnswerIsReportedAndTheLoopGoesOn) {
  Fixture fixture;
  fixture.server.never_answer();
  HeartbeatConfig& config = fixture.config;
  config.endpoint.http = {std::chrono::milliseconds(2000), std::chrono::milliseconds(200)};
  auto pause = std::make_shared<ScriptedPause>([&](int cycle) {
    if (cycle == 1) {
      config.running->store(false);
    }
  });
  config.pause = pause;
  run_heartbeat_loop(config);
  EXPECT_EQ(pause->cycles(), 2);
  EXPECT_EQ(fixture.server.wait_for_requests(2).size(), 2u);
  const Lines lines = fixture.out.lines();
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], "Sending heartbeat for device: dev-1");
    EXPECT_THAT(lines[i + 1], ::testing::StartsWith(kHeartbeatError));
    EXPECT_GT(lines[i + 1].size(), std::string_view(kHeartbeatError).size());
  }
}

TEST(HeartbeatThreadTest, RunsTheLoopOnAThreadOfItsOwn) {
  Fixture fixture;
  HeartbeatConfig& config = fixture.config;
  RunningFlag running = config.running;
  auto pause = std::make_shared<ScriptedPause>([running](int) { running->store(false); });
  config.pause = pause;
  start_heartbeat_thread(config);
  const Lines lines = fixture.out.wait_for(2);
  EXPECT_EQ(lines, (Lines{"Sending heartbeat for device: dev-1", "Heartbeat successful: "}));
  ASSERT_EQ(pause->cycles(), 1);
  EXPECT_NE(pause->threads()[0], std::this_thread::get_id());
}

TEST(HeartbeatLoopTest, AnExceptionInAnExchangeIsPrintedAndTheLoopGoesOn) {
  const struct {
    const char* name;
    std::function<void()> fail_once;  // throws on the first heartbeat's clock reading
    const char* line;
  } cases[] = {
      {"runtime error", [] { throw std::runtime_error("clock stopped"); },
       "Heartbeat error: clock stopped"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Heartbeat error: std::bad_alloc"},
      {"not an exception class", [] { throw 7; }, "Heartbeat error: unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    HeartbeatConfig& config = fixture.config;
    set_focus(config.tracking, true, true);
    int readings = 0;
    config.clock = [&]() -> std::uint64_t {
      if (readings++ == 0) {
        c.fail_once();
      }
      return 42;
    };
    config.pause = std::make_shared<ScriptedPause>([&](int cycle) {
      if (cycle == 1) {
        config.running->store(false);
      }
    });
    run_heartbeat_loop(config);
    EXPECT_EQ(fixture.out.lines(),
              (Lines{c.line, "Sending heartbeat for device: dev-1", "Heartbeat successful: "}));
    const auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"device_id":"dev-1","timestamp":42000})");
  }
}

TEST(HeartbeatLoopTest, EndlessAnswerIsCutAndTheLoopGoesOn) {
  Fixture fixture;
  std::string busy;
  for (int i = 0; i < 200; ++i) {
    busy += "busy ";
  }
  fixture.server.answer_endlessly(503, "Service Unavailable", busy);
  HeartbeatConfig& config = fixture.config;
  auto pause = std::make_shared<ScriptedPause>([&](int cycle) {
    if (cycle == 1) {
      config.running->store(false);
    }
  });
  config.pause = pause;
  run_heartbeat_loop(config);
  EXPECT_EQ(pause->cycles(), 2);
  EXPECT_EQ(fixture.server.requests().size(), 2u);
  const Lines lines = fixture.out.lines();
  ASSERT_EQ(lines.size(), 6u);
  const std::string failed = "Heartbeat failed with status 503 Service Unavailable: ";
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    EXPECT_EQ(lines[i], "Sending heartbeat for device: dev-1");
    EXPECT_EQ(lines[i + 1].size(), failed.size() + 64 * 1024);
    EXPECT_EQ(lines[i + 1].rfind(failed + "busy busy ", 0), 0u) << lines[i + 1].substr(0, 100);
    EXPECT_EQ(lines[i + 2],
              "Heartbeat error: Heartbeat failed with status: 503 Service Unavailable");
  }
}

// Throws from every wait, as a broken timer would.
class BrokenPause final : public Pause {
 public:
  void wait(std::chrono::seconds) override { throw std::runtime_error("timer broke"); }
};

TEST(HeartbeatThreadTest, AnExceptionOutsideAnExchangeEndsOnlyTheThread) {
  Fixture fixture;
  fixture.config.pause = std::make_shared<BrokenPause>();
  start_heartbeat_thread(fixture.config);
  // Had the exception left the thread, the process would have ended here.
  EXPECT_EQ(fixture.out.wait_for(1), (Lines{"Heartbeat error: timer broke"}));
  EXPECT_TRUE(fixture.server.requests().empty());
}

}  // namespace
}  // namespace korvel
