// One scripted day in the life of the tracker, on the test build of the page (its short timers
// come from ui/test-page.tracking.json): use on the dashboard, a platform page, the way back, a
// reload, idle time, a server that is down and comes back, a server that accepts while the
// record cannot be written, the wall clock leaping two hours as a suspend looks to the page, a
// sync the server answers only after the dashboard has handed over to a platform page, and a
// close less than 5 s after an accepted sync. Every second of activity must end up either on the
// platform's server or in time_data.json, once; idle time and the leap nowhere.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/virtual_display.h"
#include "time_record/damaged_record.h"
#include "time_record/time_store.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr double kInactivityTimeoutSecs = KORVEL_TEST_PAGE_INACTIVITY_TIMEOUT / 1000.0;
constexpr auto kSyncCheckInterval = std::chrono::milliseconds(KORVEL_TEST_PAGE_SYNC_CHECK_INTERVAL);
// Each session may gain or lose under a second at either end to whole seconds.
constexpr double kSecondsPerSessionBoundary = 1.0;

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
    main_ = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view())));
  }
  ~Scenario() {
    if (other_ != nullptr) {
      gtk_widget_destroy(other_);
    }
    if (clock_script_ != nullptr) {
      webkit_user_script_unref(clock_script_);
    }
  }

  AppHarness& harness() { return harness_; }
  GtkWindow* main() { return main_; }
  WebKitWebView* view() { return harness_.app().shell().main_web_view(); }
  std::filesystem::path record_path() { return harness_.home().data_dir() / "time_data.json"; }

  // The stored record; null while there is none or it is not a readable file.
  json record() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(record_path(), error)) {
      return json();
    }
    return json::parse(read_file(record_path()), nullptr, false);
  }

  // One input event on the page now.
  void input() {
    EXPECT_TRUE(harness_
                    .run_page_script("document.dispatchEvent(new MouseEvent('mousemove'));"
                                     "return true;")
                    .ok());
  }

  // Input once a second, for `seconds`; returns the time of the last one, taken just before it
  // is sent, so that the page's own time of it is no earlier and at most the script's round
  // trip later.
  double activity_for(int seconds) {
    double last = 0;
    for (int i = 0; i <= seconds; ++i) {
      if (i > 0) {
        harness_.pump(1s);
      }
      last = now_secs();
      input();
    }
    return last;
  }

  // Input once a second until `done` holds; a reader who keeps reading while waiting.
  bool activity_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      input();
      harness_.wait_until(done, 1s);
    }
    return true;
  }

  // Clicks the bottom navigation's "News" from a timer, so the script has answered before the
  // page goes; returns the time of the click.
  double click_news() {
    const double at = now_secs();
    EXPECT_TRUE(harness_
                    .run_page_script(R"JS(
                      const news = [...document.querySelectorAll(".bottom-navigation .nav-item")]
                          .find((item) => item.textContent.includes("News"));
                      setTimeout(() => news.click(), 0);
                      return true;)JS")
                    .ok());
    return at;
  }

  // Reloads the page as the web view's reload does; returns the time of the request.
  double reload() {
    const double at = now_secs();
    webkit_web_view_reload(view());
    harness_.pump(50ms);
    EXPECT_TRUE(harness_.wait_until([&] { return !webkit_web_view_is_loading(view()); }));
    return at;
  }

  // The dashboard after a load; returns the time it showed, which is when its session starts.
  double dashboard_shown() {
    EXPECT_TRUE(harness_.wait_for_dashboard());
    return now_secs();
  }

  // time_data.json becomes a folder: every write of the record fails (a rename cannot replace a
  // folder), for root too, where taking away permissions would change nothing.
  void block_record_file() {
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::filesystem::remove(record_path(), error);
      if (std::filesystem::create_directories(record_path() / "blocked", error)) {
        return;
      }
      harness_.pump(20ms);  // a save recreated the file in between
    }
    ADD_FAILURE() << "could not put a folder in place of " << record_path();
  }

  // The folder put in place of the record, kept aside under a damaged record's name.
  bool folder_kept_aside() {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(record_path().parent_path(), error)) {
      if (entry.path().filename().string().starts_with(std::string(kTimeDataFileName) +
                                                       kDamagedRecordInfix) &&
          std::filesystem::is_directory(entry.path() / "blocked", error)) {
        return true;
      }
    }
    return false;
  }

  // The page's wall clock leaps by `leap` now, in this document and every later one, as the
  // clock of a machine that slept: Date moves on, while the page's timers never stopped.
  void leap_page_clock(std::chrono::seconds leap) {
    clock_offset_ += leap;
    const std::string script = R"JS(
      (() => {
        const offset = )JS" + std::to_string(std::chrono::milliseconds(clock_offset_).count()) +
                               R"JS(;
        const RealDate = globalThis.__korvelRealDate ?? Date;
        globalThis.__korvelRealDate = RealDate;
        class LeapedDate extends RealDate {
          constructor(...args) {
            if (args.length === 0) super(RealDate.now() + offset); else super(...args);
          }
          static now() { return RealDate.now() + offset; }
        }
        globalThis.Date = LeapedDate;
      })();
    )JS";
    EXPECT_TRUE(harness_.run_page_script(script + "return true;").ok());
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view());
    if (clock_script_ != nullptr) {
      webkit_user_content_manager_remove_script(manager, clock_script_);
      webkit_user_script_unref(clock_script_);
    }
    clock_script_ =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, clock_script_);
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

  // Bulk updates the server accepted, and the seconds in their sessions.
  std::size_t syncs_accepted() { return accepted_bulk_updates().size(); }
  std::int64_t seconds_received() {
    std::int64_t sum = 0;
    for (const RecordedRequest& request : accepted_bulk_updates()) {
      sum += duration_sum(json::parse(request.body)["sessions"]);
    }
    return sum;
  }
  std::size_t bulk_updates_tried() {
    std::size_t count = 0;
    for (const RecordedRequest& request : harness_.platform().requests()) {
      count += request.target == "/zarn/bulk-time-update" ? 1 : 0;
    }
    return count;
  }
  bool platform_page_requested(const std::string& path) {
    return platform_pages_requested(path) > 0;
  }
  std::size_t platform_pages_requested(const std::string& path) {
    std::size_t count = 0;
    for (const RecordedRequest& request : harness_.platform().requests()) {
      count += request.method == "GET" && request.target.rfind(path, 0) == 0 ? 1 : 0;
    }
    return count;
  }

 private:
  std::vector<RecordedRequest> accepted_bulk_updates() {
    std::vector<RecordedRequest> accepted;
    for (const RecordedRequest& request : harness_.platform().requests()) {
      if (request.target == "/zarn/bulk-time-update" && request.answered_status == 200) {
        accepted.push_back(request);
      }
    }
    return accepted;
  }

  WindowManager window_manager_;
  // A sync held by the server outlasts the page that sent it, well within the client's limit.
  AppHarness harness_{[](ApplicationSettings& settings) { settings.http.total_timeout = 20s; }};
  GtkWindow* main_ = nullptr;
  GtkWidget* other_ = nullptr;
  std::chrono::seconds clock_offset_{0};
  WebKitUserScript* clock_script_ = nullptr;
};

// The last stored session, checked against the activity the test made: its end, and its length
// when it was never split by a sync.
void expect_last_session(const json& record, std::optional<double> start, double end,
                         const char* what) {
  ASSERT_TRUE(record.is_object() && !record["sessions"].empty()) << what << ": " << record;
  const json& last = record["sessions"].back();
  ASSERT_FALSE(last["end_time"].is_null()) << what << ": " << record;
  EXPECT_NEAR(last["end_time"].get<double>(), end, kSecondsPerSessionBoundary)
      << what << ": " << record;
  if (start) {
    EXPECT_NEAR(last["duration"].get<double>(), end - *start, 2 * kSecondsPerSessionBoundary)
        << what << ": " << record;
  }
}

TEST(TrackingIntegrityTest, EverySecondOfActivityReachesTheServerOrTheFileOnce) {
  Scenario scenario;
  AppHarness& harness = scenario.harness();
  ASSERT_TRUE(harness.wait_for_first_time_record());
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(scenario.main()); }));
  double active = 0;
  int sessions = 0;

  // 1. Use on the dashboard from its first render, then "News": the session is stored before
  //    the platform page replaces the dashboard. The first periodic save shows its start.
  scenario.activity_for(8);
  ASSERT_TRUE(harness.wait_until([&] { return !scenario.record()["sessions"].empty(); }));
  const double first_start = scenario.record()["sessions"][0]["start_time"].get<double>();
  scenario.activity_for(3);
  const double left = scenario.click_news();
  ASSERT_TRUE(harness.wait_until([&] { return scenario.platform_page_requested("/zarn-news?"); }));
  expect_last_session(scenario.record(), first_start, left, "before the platform page");
  active += left - first_start;
  ++sessions;
  ASSERT_TRUE(harness.wait_until([&] { return !webkit_web_view_is_loading(scenario.view()); }));

  // 2. Back through the return address, use, and a reload: the page hands its record over as it
  //    goes, without an answer.
  ASSERT_TRUE(harness.load("korvel://localhost/?return=true"));
  const double returned = scenario.dashboard_shown();
  scenario.activity_for(6);
  const double reloaded = scenario.reload();
  const double reload_shown = scenario.dashboard_shown();
  expect_last_session(scenario.record(), returned, reloaded, "after the reload");
  active += reloaded - returned;
  ++sessions;

  // 3. Use, then idle well past the timeout: the session ends at the last input. The server is
  //    down all this while, so the syncs that the gathered time starts all fail.
  const double last_input = scenario.activity_for(6);
  harness.pump(std::chrono::milliseconds(static_cast<int>((kInactivityTimeoutSecs + 3) * 1000)));
  expect_last_session(scenario.record(), reload_shown, last_input, "after idling");
  active += last_input - reload_shown;
  ++sessions;
  EXPECT_GT(scenario.bulk_updates_tried(), 0u);
  EXPECT_EQ(scenario.seconds_received(), 0);

  // 4. Input again, and the server comes back: the next check reports everything gathered.
  const double resumed = scenario.activity_for(0);
  harness.platform().answer(200, "OK", "{}");
  ASSERT_TRUE(scenario.activity_until([&] { return scenario.syncs_accepted() == 1; }, 20s));

  // 5. A folder takes the record's place around the next report: whatever the moment (before,
  //    during or after the reset of the last acceptance), the next write keeps it aside and the
  //    record goes back in its place, so saves and reports go on. A later check may report
  //    again, but the native side takes out of it, by identity, every second the server
  //    already has.
  scenario.block_record_file();
  // The page gathers the next report's time anew after the record was set aside; under the
  // sanitizers that took longer than 40 s.
  ASSERT_TRUE(scenario.activity_until([&] { return scenario.syncs_accepted() == 2; }, 90s));
  const std::int64_t received_once = scenario.seconds_received();
  const double checks_from = now_secs();
  // Three more checks.
  scenario.activity_until([] { return false; },
                          std::chrono::duration_cast<std::chrono::seconds>(3 * kSyncCheckInterval));
  const double checks_for = now_secs() - checks_from;
  EXPECT_LE(static_cast<double>(scenario.seconds_received() - received_once),
            checks_for + 2 * kSecondsPerSessionBoundary)
      << "a report the server accepted was sent again";
  EXPECT_TRUE(scenario.record().is_object()) << "the record is not back in its place";
  EXPECT_TRUE(scenario.folder_kept_aside()) << "the folder was not kept aside";

  // 6. The page's wall clock leaps two hours forward between two inputs, as after a suspend with
  //    the lid closed: the two hours are not study time. The session may end at the leap.
  scenario.activity_for(3);
  scenario.leap_page_clock(std::chrono::hours(2));
  scenario.activity_for(5);
  ++sessions;

  // 7. A sync is on its way when the learner opens a platform page: the dashboard hands its
  //    record over and goes, and only then does the server accept. The page that sent the sync
  //    never hears of it; the record it handed over still holds the seconds that were sent.
  harness.platform().hold("/zarn/bulk-time-update");
  const std::size_t tried_before = scenario.bulk_updates_tried();
  ASSERT_TRUE(
      scenario.activity_until([&] { return scenario.bulk_updates_tried() > tried_before; }, 40s));
  scenario.activity_for(2);
  const double left_again = scenario.click_news();
  const std::size_t news_pages_before = scenario.platform_pages_requested("/zarn-news?");
  ASSERT_TRUE(harness.wait_until(
      [&] { return scenario.platform_pages_requested("/zarn-news?") > news_pages_before; }));
  ASSERT_TRUE(harness.wait_until([&] { return !webkit_web_view_is_loading(scenario.view()); }));
  EXPECT_EQ(harness.platform().release_held(), 1u);
  active += left_again - resumed;
  ++sessions;
  harness.pump(1s);

  ASSERT_TRUE(harness.load("korvel://localhost/?return=true"));
  const double returned_again = scenario.dashboard_shown();

  // 8. A sync is accepted while the session runs, and the window closes less than 5 s later:
  //    the session keeps its whole length, the part after the sync included.
  const std::size_t accepted_before = scenario.syncs_accepted();
  ASSERT_TRUE(
      scenario.activity_until([&] { return scenario.syncs_accepted() > accepted_before; }, 40s));
  const double accepted_at = now_secs();
  scenario.activity_for(2);
  const double closed = scenario.close();
  EXPECT_LT(closed - accepted_at, 5.0);
  active += closed - returned_again;
  ++sessions;

  const json left_in_file = scenario.record();
  const std::int64_t received = scenario.seconds_received();
  const std::int64_t stored = duration_sum(left_in_file["sessions"]);
  const double tolerance = sessions * kSecondsPerSessionBoundary;
  std::cout << "[ FIGURE   ] activity " << active << " s in " << sessions
            << " sessions (idle excluded); server received " << received
            << " s + time_data.json keeps " << stored << " s = " << received + stored
            << " s; difference " << (received + stored) - active << " s (tolerance " << tolerance
            << " s)\n";

  EXPECT_LE(std::abs(static_cast<double>(received + stored) - active), tolerance);
  EXPECT_EQ(left_in_file["total_unsync_time"], stored);
  // The last session's times are on the page's clock, two hours ahead since the leap: the use
  // after the return is in the file, ended, and never past the close.
  const json& last = left_in_file["sessions"].back();
  ASSERT_FALSE(last["end_time"].is_null()) << left_in_file;
  EXPECT_GE(last["end_time"].get<double>(), returned_again + 2 * 3600 - kSecondsPerSessionBoundary)
      << left_in_file;
  EXPECT_LE(last["end_time"].get<double>(), closed + 2 * 3600 + kSecondsPerSessionBoundary)
      << left_in_file;
}

}  // namespace
}  // namespace korvel::testing
