// One scripted day in the life of the tracker, on the test build of the page (saves every 2 s,
// inactivity after 6 s, sync checks every 3 s from 15 s of time): every second of active time
// must end up either on the platform's server or in time_data.json, once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr double kInactivityTimeoutSecs = 6.0;

double now_secs() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::int64_t duration_sum(const json& sessions) {
  std::int64_t sum = 0;
  for (const json& session : sessions) {
    sum += session.value("duration", std::int64_t{0});
  }
  return sum;
}

class Scenario {
 public:
  Scenario() {
    harness_.platform().answer(500, "Internal Server Error", "down");
    main_ = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(harness_.app().shell().main_web_view())));
  }
  ~Scenario() {
    if (other_ != nullptr) {
      gtk_widget_destroy(other_);
    }
  }

  AppHarness& harness() { return harness_; }
  GtkWindow* main() { return main_; }

  json record() {
    const auto path = harness_.home().data_dir() / "time_data.json";
    return std::filesystem::exists(path) ? json::parse(read_file(path)) : json();
  }

  // Input events on the page, one a second, for `seconds`; returns the time of the last one.
  double activity_for(int seconds) {
    double last = 0;
    for (int i = 0; i <= seconds; ++i) {
      if (i > 0) {
        harness_.pump(1s);
      }
      EXPECT_TRUE(harness_
                      .run_page_script("document.dispatchEvent(new MouseEvent('mousemove'));"
                                       "return true;")
                      .ok());
      last = now_secs();
    }
    return last;
  }

  double blur() {
    if (other_ == nullptr) {
      other_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_show_all(other_);
    }
    gtk_window_present(GTK_WINDOW(other_));
    EXPECT_TRUE(harness_.wait_until([&] { return !gtk_window_is_active(main_); }));
    return now_secs();
  }

  double focus() {
    gtk_window_present(main_);
    EXPECT_TRUE(harness_.wait_until([&] { return gtk_window_is_active(main_); }));
    return now_secs();
  }

  double close() {
    bool destroyed = false;
    g_signal_connect(main_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                       *static_cast<bool*>(flag) = true;
                     }),
                     &destroyed);
    gtk_window_close(main_);
    const double requested = now_secs();
    EXPECT_TRUE(harness_.wait_until([&] { return destroyed; }));
    return requested;
  }

  // Seconds in the sessions of every bulk update that the server accepted.
  std::int64_t seconds_received() {
    std::int64_t sum = 0;
    for (const RecordedRequest& request : harness_.platform().requests()) {
      if (request.target == "/zarn/bulk-time-update" && request.answered_status == 200) {
        sum += duration_sum(json::parse(request.body)["sessions"]);
      }
    }
    return sum;
  }

 private:
  WindowManager window_manager_;
  AppHarness harness_;
  GtkWindow* main_ = nullptr;
  GtkWidget* other_ = nullptr;
};

TEST(TrackingIntegrityTest, EveryActiveSecondReachesTheServerOrTheFileOnce) {
  Scenario scenario;
  AppHarness& harness = scenario.harness();
  ASSERT_TRUE(harness.wait_for_dashboard());
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(scenario.main()); }));

  // Session 1: from the first render, with input, until the window loses the focus. The page
  // stamps its start; the first periodic save shows it.
  scenario.activity_for(8);
  ASSERT_TRUE(harness.wait_until([&] { return !scenario.record()["sessions"].empty(); }));
  const double first_start = scenario.record()["sessions"][0]["start_time"].get<double>();
  const double blurred = scenario.blur();
  harness.pump(3s);

  // Session 2: from the focus until the inactivity timeout after the last input. The server is
  // down, so the sync checks that see 15 s gathered fail.
  const double focused = scenario.focus();
  const double last_input = scenario.activity_for(7);
  ASSERT_TRUE(harness.wait_until(
      [&] {
        const json sessions = scenario.record()["sessions"];
        return sessions.size() >= 2 && !sessions.back()["end_time"].is_null();
      },
      15s));
  EXPECT_EQ(scenario.seconds_received(), 0);
  EXPECT_FALSE(harness.platform().requests().empty());
  harness.pump(3s);

  // Session 3: input again; the server comes back and the next check syncs; then the window
  // closes while the session runs.
  const double resumed = scenario.activity_for(0);
  harness.platform().answer(200, "OK", "{}");
  scenario.activity_for(9);
  EXPECT_GT(scenario.seconds_received(), 0);
  const double closed = scenario.close();

  const double active = (blurred - first_start) + (last_input + kInactivityTimeoutSecs - focused) +
                        (closed - resumed);
  const json left = scenario.record();
  const std::int64_t received = scenario.seconds_received();
  const std::int64_t stored = duration_sum(left["sessions"]);
  std::cout << "[ FIGURE   ] active " << active << " s; server received " << received
            << " s + time_data.json keeps " << stored << " s = " << received + stored
            << " s; difference " << (received + stored) - active << " s\n";

  // Each of the three sessions and the sync's split may lose under a second to whole seconds.
  EXPECT_LE(std::abs(static_cast<double>(received + stored) - active), 4.0);
  EXPECT_EQ(left["total_unsync_time"], stored);
  // The closing session is in the file, ended at the close.
  ASSERT_FALSE(left["sessions"].empty()) << left.dump();
  const json& last = left["sessions"].back();
  ASSERT_FALSE(last["end_time"].is_null()) << left.dump();
  EXPECT_NEAR(last["end_time"].get<double>(), closed, 1.5);
}

}  // namespace
}  // namespace korvel::testing
