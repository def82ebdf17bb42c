#include "app/window_event_handler.h"

#include <gtest/gtest.h>

#include "app/app_event_listeners.h"
#include "app/device_reinjection.h"
#include "device/page_scripts.h"
#include "support/fake_shell_window.h"

namespace korvel {
namespace {

using testing::FakeShellWindow;

const DeviceInfo kDevice{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"};
constexpr char kOrigin[] = "https://learn.example";

struct Fixture {
  explicit Fixture(std::optional<DeviceInfo> device = kDevice) {
    tracking->with([](TrackingState& state) {
      state.session_start = 100;
      state.last_activity = 100;
    });
    window->on_window_event(
        make_window_event_handler({window, device, kOrigin, tracking, running}));
  }
  TrackingState state() { return tracking->copy(); }

  std::shared_ptr<FakeShellWindow> window = std::make_shared<FakeShellWindow>();
  SharedTracking tracking = std::make_shared<Guarded<TrackingState>>();
  RunningFlag running = make_running_flag();
  const std::string device_script = device_injection_script(kDevice, kOrigin);
};

TEST(WindowEventHandlerTest, FocusChangesSetBothFlagsAndTellThePageEveryTime) {
  Fixture fixture;
  fixture.window->send(WindowEventKind::kFocused);
  fixture.window->send(WindowEventKind::kFocused);
  EXPECT_TRUE(fixture.state().is_focused && fixture.state().is_active);
  fixture.window->send(WindowEventKind::kBlurred);
  EXPECT_FALSE(fixture.state().is_focused);
  EXPECT_FALSE(fixture.state().is_active);
  EXPECT_EQ(
      fixture.window->scripts(),
      (std::vector<std::string>{kWindowFocusedScript, kWindowFocusedScript, kWindowBlurredScript}));
  EXPECT_EQ(fixture.state().session_start, 100u);
}

TEST(WindowEventHandlerTest, ResizeAndMoveBringTheDeviceScriptBackOnlyWithADevice) {
  Fixture with_device;
  with_device.window->send(WindowEventKind::kResized);
  with_device.window->send(WindowEventKind::kMoved);
  EXPECT_EQ(with_device.window->scripts(),
            (std::vector<std::string>{with_device.device_script, with_device.device_script}));

  Fixture without_device(std::nullopt);
  without_device.window->send(WindowEventKind::kResized);
  without_device.window->send(WindowEventKind::kMoved);
  without_device.window->send(WindowEventKind::kBlurred);
  EXPECT_EQ(without_device.window->scripts(), std::vector<std::string>{kWindowBlurredScript});
}

TEST(WindowEventHandlerTest, CloseTellsThePageOnceAndClosesHalfASecondLater) {
  Fixture fixture;
  fixture.window->send(WindowEventKind::kCloseRequested);
  fixture.window->send(WindowEventKind::kCloseRequested);
  EXPECT_EQ(fixture.window->scripts(), std::vector<std::string>{kWindowClosingScript});
  // Nothing stops until the grace period is over; the page may still save meanwhile.
  EXPECT_TRUE(fixture.running->load());
  EXPECT_FALSE(fixture.window->closed());
  ASSERT_EQ(fixture.window->delayed().size(), 1u);
  EXPECT_EQ(fixture.window->delayed()[0].delay, std::chrono::milliseconds(500));

  // A blur delivered while the window goes away is handled as usual.
  fixture.window->send(WindowEventKind::kBlurred);
  fixture.window->delayed()[0].job();
  EXPECT_FALSE(fixture.running->load());
  EXPECT_TRUE(fixture.window->closed());
  EXPECT_EQ(fixture.window->scripts(),
            (std::vector<std::string>{kWindowClosingScript, kWindowBlurredScript}));
}

TEST(AppEventListenersTest, NavigationHandsTheDeviceScriptOverEachTime) {
  auto window = std::make_shared<FakeShellWindow>();
  window->listen("navigation-changed", make_navigation_listener(window, kDevice, kOrigin));
  window->emit("navigation-changed", R"({"url":"korvel://localhost/a"})");
  window->emit("navigation-changed", R"({"url":"korvel://localhost/b"})");
  const std::string script = device_injection_script(kDevice, kOrigin);
  EXPECT_EQ(window->scripts(), (std::vector<std::string>{script, script}));

  auto bare = std::make_shared<FakeShellWindow>();
  bare->listen("navigation-changed", make_navigation_listener(bare, std::nullopt, kOrigin));
  bare->emit("navigation-changed");
  EXPECT_TRUE(bare->scripts().empty());
}

TEST(AppEventListenersTest, ActivityMovesOnlyTheLastActivity) {
  auto tracking =
      std::make_shared<Guarded<TrackingState>>(TrackingState{false, false, 100, 0, 100});
  auto listener = make_activity_listener(tracking, [] { return std::uint64_t{5000}; });
  listener(R"({"timestamp":123})");
  TrackingState state = tracking->copy();
  EXPECT_EQ(state.last_activity, 5000u);
  EXPECT_FALSE(state.is_active);
  EXPECT_FALSE(state.is_focused);
  EXPECT_EQ(state.session_start, 100u);
  EXPECT_EQ(state.total_time, 0u);
}

// Returns at once and clears `running` during the pause of cycle `stop_at` (counted from 0).
class StoppingPause : public Pause {
 public:
  StoppingPause(RunningFlag running, int stop_at) : running_(running), stop_at_(stop_at) {}
  void wait(std::chrono::seconds duration) override {
    waited.push_back(duration);
    if (static_cast<int>(waited.size()) - 1 == stop_at_) {
      running_->store(false);
    }
  }
  std::vector<std::chrono::seconds> waited;

 private:
  RunningFlag running_;
  int stop_at_;
};

TEST(DeviceReinjectionTest, HandsOverAfterEveryPauseAndOnceMoreAfterTheStop) {
  for (auto device : {std::optional<DeviceInfo>(kDevice), std::optional<DeviceInfo>()}) {
    SCOPED_TRACE(device ? "with device" : "without device");
    auto window = std::make_shared<FakeShellWindow>();
    RunningFlag running = make_running_flag();
    auto pause = std::make_shared<StoppingPause>(running, 2);
    run_device_reinjection_loop({window, device, kOrigin, running, pause});
    EXPECT_EQ(pause->waited, std::vector<std::chrono::seconds>(3, std::chrono::seconds(10)));
    EXPECT_EQ(window->scripts().size(), device ? 3u : 0u);
  }
}

}  // namespace
}  // namespace korvel
