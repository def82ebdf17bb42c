/*
 * Builds an application on a temporary home and a loopback platform server, then drives it from
 * the test. The constructor points the settings at the harness's own members and starts the
 * application. From then on wait_until is the one place here that turns the GLib main loop, and
 * pump, the page scripts, the dashboard waits and load all go through it.
 */
#include "support/app_harness.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "page/embedded_assets.h"
#include "platform/gtk/gtk_shell.h"
#include "support/page_script_runner.h"

namespace korvel::testing {

AppHarness::AppHarness(const std::function<void(ApplicationSettings&)>& adjust) {
  ApplicationSettings settings;
  settings.base_url = platform_->base_url();
  // A server asked for port 0 picks a free one, so the real port is noted now: the application
  // keeps this base URL, and a reopened server has to answer there.
  platform_port_ = platform_->port();
  settings.assets = &embedded_asset_table();
  settings.out = lines_.sink();
  settings.http.connect_timeout = std::chrono::seconds(2);
  settings.http.total_timeout = std::chrono::seconds(5);
  // Runs after the defaults above, so a test can override each of them.
  if (adjust) {
    adjust(settings);
  }
  auto app = Application::create(std::move(settings));
  if (!app) {
    // app_ stays null on this path; run_page_script then returns a failure and the destructor has
    // nothing to stop.
    ADD_FAILURE() << "the application did not start: " << app.error();
    return;
  }
  app_ = std::move(app).value();
  app_->start();
}

AppHarness::~AppHarness() {
  if (app_) {
    app_->running()->store(false);
  }
}

void AppHarness::close_platform() {
  platform_.reset();
}

void AppHarness::reopen_platform() {
  platform_.emplace(platform_port_);
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit.
bool AppHarness::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // Sleeps only when nothing was dispatched, so a burst of events is worked off without pauses.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

void AppHarness::pump(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The doubled limit leaves the ending to the condition: for 50 ms it holds just after 50 ms,
  // well before the limit of 100 ms.
  wait_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration * 2);
}

Result<std::string> AppHarness::run_page_script(const std::string& body,
                                                std::chrono::milliseconds limit) {
  if (!app_) {
    return failure("no application");
  }
  ScriptOutcome outcome;
  start_page_script(app_->shell().main_web_view(), body, &outcome);
  if (!wait_until([&] { return outcome.result.has_value(); }, limit)) {
    // The callback still holds a pointer to `outcome`; keep the loop away from it.
    ADD_FAILURE() << "page script did not finish in time: " << body;
    std::abort();
  }
  return *outcome.result;
}

bool AppHarness::wait_for_dashboard() {
  // The document brings the dashboard's markup; the page has taken it over once its first
  // effects have run, which fill the particle layer.
  return wait_until([&] {
    auto ready =
        run_page_script("return document.querySelector('.particles > .particle') !== null;",
                        std::chrono::seconds(5));
    return ready.ok() && ready.value() == "true";
  });
}

bool AppHarness::wait_for_first_time_record() {
  const auto record = home().data_dir() / "time_data.json";
  // The file is looked for only once the dashboard is up, and each of the two waits has its own
  // default limit.
  return wait_for_dashboard() && wait_until([&] { return std::filesystem::exists(record); });
}

bool AppHarness::load(const std::string& url) {
  WebKitWebView* view = app_->shell().main_web_view();
  webkit_web_view_load_uri(view, url.c_str());
  pump(std::chrono::milliseconds(50));
  // This tells that loading has stopped; a load that ended in an error stops too.
  return wait_until([&] { return !webkit_web_view_is_loading(view); });
}

}  // namespace korvel::testing
