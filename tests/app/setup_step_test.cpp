#include "app/setup_step.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/page_scripts.h"
#include "support/line_collector.h"

namespace korvel::testing {
namespace {

constexpr char kBaseUrl[] = "http://127.0.0.1:9";
const DeviceInfo kDevice{"6f1c2d3e-0000-4000-8000-00000000abcd", "desktop", "Debian GNU/Linux 12",
                         "1.0.0"};

// Everything the setup step does, in the order it does it, as one list of names.
class SetupLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The main window as the setup step meets it: every adjustment, hand-over and registration is
// logged by name; the adjustments and any hand-over may be refused.
class LoggingWindow : public ShellWindow {
 public:
  LoggingWindow(SetupLog& log, std::set<std::string> refused)
      : log_(log), refused_(std::move(refused)) {}

  const std::string& label() const override { return label_; }
  Status set_always_on_top(bool on_top) override {
    return record(on_top ? "always on top" : "not always on top");
  }
  Status set_decorations(bool decorated) override {
    return record(decorated ? "decorations" : "no decorations");
  }
  Status set_shown_in_taskbar(bool shown) override {
    return record(shown ? "in the task bar" : "not in the task bar");
  }
  Status eval_script(std::string_view script) override { return record(script_name(script)); }
  void on_window_event(WindowEventHandler) override { (void)record("window-event handler"); }
  void listen(std::string event, AppEventHandler) override { (void)record("listener " + event); }
  void request_close() override {}
  void close() override {}
  void run_after(std::chrono::milliseconds, std::function<void()>) override {}

 private:
  static std::string script_name(std::string_view script) {
    if (script == device_injection_script(kDevice, kBaseUrl)) {
      return "device injection script";
    }
    if (script == app_markers_script()) {
      return "app-markers script";
    }
    if (script == navigation_tracker_script()) {
      return "navigation tracker script";
    }
    return "an unknown script";
  }
  Status record(const std::string& entry) {
    log_.add(entry);
    if (refused_.contains(entry)) {
      return failure("refused by the test");
    }
    return {};
  }

  std::string label_ = kMainWindowLabel;
  SetupLog& log_;
  std::set<std::string> refused_;
};

class LoggingShell : public Shell {
 public:
  explicit LoggingShell(std::shared_ptr<ShellWindow> main) : main_(std::move(main)) {}
  std::shared_ptr<ShellWindow> window(std::string_view label) override {
    return label == kMainWindowLabel ? main_ : nullptr;
  }

 private:
  std::shared_ptr<ShellWindow> main_;
};

// Notes which background loop began to wait (the heartbeat and the re-injection loops wait for
// different lengths), then holds it until the test ends, so no loop cycles meanwhile.
class HoldingPause : public Pause {
 public:
  void wait(std::chrono::seconds duration) override {
    std::unique_lock lock(mutex_);
    waiting_.insert(duration.count());
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool wait_for_loops(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return waiting_.size() >= count; });
  }
  std::set<long> waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<long> waiting_;
  bool released_ = false;
};

constexpr long kHeartbeatWait = 300;
constexpr long kReinjectionWait = 10;

struct SetupRun {
  std::shared_ptr<AppState> state = AppState::create(kBaseUrl);
  RunningFlag running = make_running_flag();
  LineCollector lines;
  SetupLog log;
  std::shared_ptr<HoldingPause> pause = std::make_shared<HoldingPause>();

  SetupInputs inputs(std::optional<DeviceInfo> device) {
    SetupInputs inputs;
    inputs.state = state;
    inputs.base_url = kBaseUrl;
    inputs.running = running;
    inputs.obtain_device_info = [this, device] {
      log.add("obtain device information");
      return device;
    };
    inputs.out = lines.sink();
    inputs.pause = pause;
    inputs.heartbeat_interval = std::chrono::seconds(kHeartbeatWait);
    inputs.reinjection_interval = std::chrono::seconds(kReinjectionWait);
    return inputs;
  }

  // The loops must not act after the test: released, they find the window unfocused and the
  // flag cleared.
  ~SetupRun() {
    state->tracking->with([](TrackingState& tracking) { tracking.is_focused = false; });
    running->store(false);
    pause->release();
  }
};

const std::vector<std::string> kAdjustments = {"not always on top", "decorations",
                                               "in the task bar"};

TEST(SetupStepTest, RunsItsStepsInOrderAndStartsTheLoopsItShould) {
  struct Case {
    const char* name;
    std::optional<DeviceInfo> device;
    std::set<std::string> refused;  // what the window refuses; none of it may matter
    std::vector<std::string> order;
    std::set<long> loops;
  };
  const std::vector<std::string> with_device = {"not always on top",
                                                "decorations",
                                                "in the task bar",
                                                "obtain device information",
                                                "device injection script",
                                                "window-event handler",
                                                "app-markers script",
                                                "navigation tracker script",
                                                "listener navigation-changed",
                                                "listener user-activity"};
  const std::vector<std::string> without_device = {
      "not always on top",         "decorations",
      "in the task bar",           "obtain device information",
      "window-event handler",      "app-markers script",
      "navigation tracker script", "listener navigation-changed",
      "listener user-activity"};
  const Case cases[] = {
      {"with device information", kDevice, {}, with_device, {kHeartbeatWait, kReinjectionWait}},
      {"without device information", std::nullopt, {}, without_device, {kReinjectionWait}},
      {"adjustments and the tracker refused",
       kDevice,
       {"not always on top", "decorations", "in the task bar", "navigation tracker script",
        "device injection script"},
       with_device,
       {kHeartbeatWait, kReinjectionWait}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run;
    LoggingShell shell(std::make_shared<LoggingWindow>(run.log, c.refused));

    run_setup_step(shell, run.inputs(c.device));

    EXPECT_EQ(run.log.entries(), c.order);
    ASSERT_TRUE(run.pause->wait_for_loops(c.loops.size()));
    // A loop that should not run would have begun to wait by now as surely as the others did.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run.pause->waiting(), c.loops);
    EXPECT_EQ(run.state->device_info.with([](auto& slot) { return slot; }), c.device);
    const Lines printed = run.lines.lines();
    if (c.device) {
      EXPECT_EQ(printed, Lines{"Device Info: " + device_info_debug_string(*c.device)});
    } else {
      EXPECT_TRUE(printed.empty()) << printed.front();
    }
  }
}

TEST(SetupStepDeathTest, EndsTheProgramWithoutAMainWindowOrWhenTheMarkersAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool has_main_window;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"no main window", false, "the main window \"main\" does not exist at setup"},
      {"markers refused", true, "the app-markers script was refused: refused by the test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          SetupRun run;
          auto window =
              std::make_shared<LoggingWindow>(run.log, std::set<std::string>{"app-markers script"});
          LoggingShell shell(c.has_main_window ? window : nullptr);
          run_setup_step(shell, run.inputs(kDevice));
        },
        c.diagnostic);
  }
}

}  // namespace
}  // namespace korvel::testing
