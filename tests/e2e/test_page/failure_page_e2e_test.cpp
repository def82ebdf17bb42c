// A platform that cannot be reached never strands the learner: the main window shows the
// program's own page with what failed, "Try again" and "Back to the dashboard".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/self_signed_server.h"
#include "support/view_snapshot.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kFailurePage[] = "korvel://localhost/offline.html?";

WebKitWebView* view_of(AppHarness& harness) {
  return harness.app().shell().main_web_view();
}

std::string current_uri(AppHarness& harness) {
  const char* uri = webkit_web_view_get_uri(view_of(harness));
  return uri ? uri : "";
}

// Every address whose document the main window committed to, in order.
class CommittedAddresses {
 public:
  explicit CommittedAddresses(WebKitWebView* view) : view_(view) {
    handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  }
  ~CommittedAddresses() { g_signal_handler_disconnect(view_, handler_); }
  const std::vector<std::string>& all() const { return addresses_; }
  std::size_t failure_pages() const {
    std::size_t count = 0;
    for (const std::string& address : addresses_) {
      count += address.starts_with(kFailurePage);
    }
    return count;
  }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
      static_cast<CommittedAddresses*>(self)->addresses_.push_back(webkit_web_view_get_uri(view));
    }
  }
  WebKitWebView* view_;
  gulong handler_ = 0;
  std::vector<std::string> addresses_;
};

// Clicks from a timer, so the script has answered before the page is replaced.
void click_later(AppHarness& harness, const std::string& selector) {
  ASSERT_TRUE(harness
                  .run_page_script("setTimeout(() => document.querySelector(" +
                                   json(selector).dump() + ").click(), 0); return true;")
                  .ok());
}

// What the failure page shows once it has rendered: heading, alert text, focused button, the
// button labels, and a mark of the document, or null while another page is shown.
json failure_page_state(AppHarness& harness) {
  auto state = harness.run_page_script(R"JS(
    if (!location.href.startsWith("korvel://localhost/offline.html")) return null;
    const heading = document.querySelector("h1");
    if (!heading) return null;
    window.__seen = window.__seen ?? Math.random();
    return {
      heading: heading.textContent,
      alert: document.querySelector("[role=alert]").textContent,
      focused: document.activeElement.textContent,
      buttons: [...document.querySelectorAll("button")].map((button) => button.textContent),
      failed: new URLSearchParams(location.search).get("url"),
      rest: decodeURIComponent(location.hash.slice(1)),
      text: document.body.textContent,
      document: window.__seen,
    };
  )JS",
                                       5s);
  return state.ok() ? json::parse(*state) : json();
}

json wait_for_failure_page(AppHarness& harness, const json& not_this_document = json()) {
  json state;
  harness.wait_until(
      [&] {
        state = failure_page_state(harness);
        return state.is_object() && state["document"] != not_this_document;
      },
      20s);
  return state;
}

void save_screenshot(AppHarness& harness, const std::string& name) {
  const std::filesystem::path file = std::filesystem::absolute(name + ".png");
  ASSERT_TRUE(save_view_snapshot(view_of(harness), file));
  std::cout << "screenshot of the failure page: " << file.string() << std::endl;
}

TEST(FailurePageTest, ATileWithThePlatformDownShowsWhatFailedAndTryAgainLoadsItAgain) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  harness.close_platform();
  click_later(harness, ".course-card");

  const json shown = wait_for_failure_page(harness);
  ASSERT_TRUE(shown.is_object()) << "no failure page; the window shows " << current_uri(harness);
  save_screenshot(harness, "failure-page-refused");
  EXPECT_EQ(shown["heading"], "This page could not be opened");
  // The page's own query names the failed page up to its path; the platform address's query
  // (device identifier, token, app signature) rides in the fragment and is never shown.
  const std::string host_and_path =
      "127.0.0.1:" + std::to_string(kPagePlatformPort) + "/CertificateLevel";
  EXPECT_EQ(shown["failed"], "http://" + host_and_path);
  const std::string rest = shown["rest"];
  EXPECT_THAT(rest, ::testing::StartsWith("?app=true&token="));
  const std::string failed = shown["failed"].get<std::string>() + rest;
  EXPECT_NE(shown["alert"].get<std::string>().find("did not accept the connection"),
            std::string::npos)
      << shown["alert"];
  EXPECT_NE(shown["alert"].get<std::string>().find(host_and_path), std::string::npos)
      << shown["alert"];
  for (const char* secret : {"?", "token", "device_id", "app_signature"}) {
    EXPECT_EQ(shown["text"].get<std::string>().find(secret), std::string::npos)
        << secret << " on the page: " << shown["text"];
  }
  EXPECT_EQ(shown["buttons"], json({"Try again", "Back to the dashboard"}));
  EXPECT_EQ(shown["focused"], "Try again");

  // Still down: the same address fails again and a fresh failure page says so.
  click_later(harness, "button");
  const json again = wait_for_failure_page(harness, shown["document"]);
  ASSERT_TRUE(again.is_object()) << "the window shows " << current_uri(harness);
  EXPECT_EQ(again["failed"].get<std::string>() + again["rest"].get<std::string>(), failed);

  // Back up: the very address that failed reaches the platform.
  harness.reopen_platform();
  click_later(harness, "button");
  ASSERT_TRUE(harness.wait_until([&] { return !harness.platform().requests().empty(); }, 10s));
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(kPagePlatformPort) +
                harness.platform().requests().front().target,
            failed);
}

// Input on the page every half second for `duration`, so the tracker sees a learner at work.
void activity_for(AppHarness& harness, std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(harness
                    .run_page_script("document.dispatchEvent(new MouseEvent('mousemove'));"
                                     "return true;")
                    .ok());
    harness.pump(500ms);
  }
}

TEST(FailurePageTest, BackToTheDashboardStartsItAsAfterAReturnAndItsTrackerRunsAgain) {
  WindowManager window_manager;  // gives the window the focus, as a desktop does
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_first_time_record());
  GtkWindow* main = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view_of(harness))));
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));
  // Sessions under five seconds are not kept; this one is, before the dashboard goes.
  activity_for(harness, 6s);
  harness.close_platform();
  click_later(harness, ".course-card");
  const json shown = wait_for_failure_page(harness);
  ASSERT_TRUE(shown.is_object()) << "no failure page; the window shows " << current_uri(harness);
  save_screenshot(harness, "failure-page-before-return");
  const std::size_t sessions_before =
      json::parse(read_file(harness.home().data_dir() / "time_data.json"))["sessions"].size();
  EXPECT_EQ(sessions_before, 1u) << "the session before the failed load was not kept";

  click_later(harness, "button:last-of-type");
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto returned_at = std::chrono::system_clock::now();
  // The return marker was taken from the address, as after any return from the platform.
  EXPECT_TRUE(harness.wait_until([&] { return current_uri(harness) == "korvel://localhost/"; }, 5s))
      << current_uri(harness);

  // A session runs from the dashboard's return: closing the window stores it.
  activity_for(harness, 6s);
  bool destroyed = false;
  g_signal_connect(main, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  gtk_window_close(main);
  ASSERT_TRUE(harness.wait_until([&] { return destroyed; }));

  const json record = json::parse(read_file(harness.home().data_dir() / "time_data.json"));
  ASSERT_EQ(record["sessions"].size(), sessions_before + 1) << record.dump();
  const json& last = record["sessions"].back();
  const std::int64_t returned_secs =
      std::chrono::duration_cast<std::chrono::seconds>(returned_at.time_since_epoch()).count();
  EXPECT_NEAR(last["start_time"].get<std::int64_t>(), returned_secs, 2) << record.dump();
  EXPECT_FALSE(last["end_time"].is_null()) << record.dump();
  EXPECT_GE(last["duration"].get<std::int64_t>(), 6) << record.dump();
}

TEST(FailurePageTest, NoFailurePageForACancelledLoad) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  CommittedAddresses committed(view_of(harness));

  // A platform load replaced by another navigation before it answered is cancelled, not failed.
  harness.platform().never_answer();
  click_later(harness, ".course-card");
  ASSERT_TRUE(harness.wait_until([&] { return !harness.platform().requests().empty(); }, 10s));
  ASSERT_TRUE(harness.load("korvel://localhost/"));
  ASSERT_TRUE(harness.wait_for_dashboard());
  harness.pump(1s);
  EXPECT_EQ(committed.failure_pages(), 0u) << json(committed.all()).dump();
}

// A page of another site that cannot be opened, or whose certificate does not verify, ends on
// the failure page too, never on the engine's bare one: nothing to try again there, but the way
// back to the dashboard works.
TEST(FailurePageTest, APageOffThePlatformThatFailsEndsThereWithTheWayBack) {
  RefusingPort refusing;
  TempHome keys;
  SelfSignedServer untrusted(keys.path());
  ASSERT_TRUE(untrusted.ok()) << "no TLS server (openssl s_server)";
  const struct {
    const char* label;
    std::string address;
    const char* reason;
  } cases[] = {
      {"a refused connection", refusing.base_url() + "/page", "refused"},
      {"a certificate no one vouches for", untrusted.base_url() + "/receipt", "tls"},
  };
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // As from a platform page's link.
    ASSERT_TRUE(harness
                    .run_page_script("setTimeout(() => { location.href = " +
                                     json(c.address).dump() + "; }, 0); return true;")
                    .ok());
    const json shown = wait_for_failure_page(harness);
    ASSERT_TRUE(shown.is_object()) << "no failure page; the window shows " << current_uri(harness);
    EXPECT_EQ(shown["failed"], c.address);
    EXPECT_NE(current_uri(harness).find(std::string("reason=") + c.reason), std::string::npos)
        << current_uri(harness);
    EXPECT_EQ(shown["buttons"], json({"Back to the dashboard"}));
    EXPECT_EQ(shown["text"].get<std::string>().find("platform"), std::string::npos)
        << shown["text"];

    click_later(harness, "button");
    ASSERT_TRUE(harness.wait_for_dashboard());
  }
}

}  // namespace
}  // namespace korvel::testing
