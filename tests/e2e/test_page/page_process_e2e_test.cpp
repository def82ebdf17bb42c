// The page process dies under the learner (the out-of-memory killer, an engine fault): the
// window stays, the dashboard comes back with its scripts and bridge, tracking goes on, and only
// the time since the page's last save is lost. Runs on the test build of the page, whose save
// interval is seconds instead of minutes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "shell/page_process_restarts.h"
#include "support/app_harness.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr double kSaveIntervalSecs = KORVEL_TEST_PAGE_SAVE_INTERVAL / 1000.0;

double now_secs() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The web view's page processes among this process's descendants (the sandbox puts its own
// processes in between). Their name as the kernel keeps it, cut to 15 characters.
std::vector<pid_t> page_processes() {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, std::string> name_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;
    }
    // pid (comm) state ppid ...; the name may hold spaces and parentheses.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
      continue;
    }
    const pid_t pid = std::stoi(line.substr(0, open));
    char state = 0;
    pid_t parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') {
      continue;
    }
    parent_of[pid] = parent;
    name_of[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, name] : name_of) {
    if (name != "WebKitWebProces") {
      continue;
    }
    for (pid_t ancestor = parent_of[pid]; ancestor > 1; ancestor = parent_of[ancestor]) {
      if (ancestor == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Short delays, so that the budget is spent within the test.
const PageRestartPolicy kRestarts{std::chrono::milliseconds(100), 3, std::chrono::seconds(600)};

// The contrast of two colours as the accessibility guidelines define it (1 to 21).
double contrast(const GdkRGBA& a, const GdkRGBA& b) {
  const auto luminance = [](const GdkRGBA& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
  };
  const double lighter = std::max(luminance(a), luminance(b));
  const double darker = std::min(luminance(a), luminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

class PageProcessTest : public ::testing::Test {
 protected:
  PageProcessTest()
      : harness_([](ApplicationSettings& settings) {
          // The device script then comes back only with the start-up scripts, not with the
          // re-injection thread's next round.
          settings.reinjection_interval = std::chrono::hours(1);
          settings.page_restarts = kRestarts;
        }) {
    harness_.platform().answer(500, "Internal Server Error", "down");  // nothing leaves the file
    window_ = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view())));
  }

  WebKitWebView* view() { return harness_.app().shell().main_web_view(); }
  // Kept from the start: a view taken out of the window has no way back to it.
  GtkWindow* window() { return window_; }
  std::filesystem::path record_file() { return harness_.home().data_dir() / "time_data.json"; }

  std::size_t lines_starting(const std::string& prefix) {
    const Lines lines = harness_.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return line.starts_with(prefix); }));
  }

  // Kills the page process as the out-of-memory killer does; returns the killed process.
  pid_t kill_the_page_process() {
    pid_t killed = 0;
    EXPECT_TRUE(harness_.wait_until([&] { return page_processes().size() == 1; }, 30s))
        << "expected one page process";
    for (pid_t pid : page_processes()) {
      ::kill(pid, SIGKILL);
      killed = pid;
    }
    return killed;
  }

  // One input event on the page, once a second, for `seconds`; returns the time of the last.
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

  void close_the_window() {
    bool destroyed = false;
    g_signal_connect(window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                       *static_cast<bool*>(flag) = true;
                     }),
                     &destroyed);
    gtk_window_close(window());
    EXPECT_TRUE(harness_.wait_until([&] { return destroyed; }));
  }

  AppHarness harness_;
  GtkWindow* window_ = nullptr;
};

TEST_F(PageProcessTest, TheDashboardComesBackWithItsScriptsAndTheNextUseIsStored) {
  ASSERT_TRUE(harness_.wait_for_first_time_record());
  const double first_use = now_secs();  // the page's session runs from its start
  const std::string device_id = harness_.app().state()->device_info.with(
      [](const std::optional<DeviceInfo>& info) { return info ? info->device_id : ""; });
  ASSERT_FALSE(device_id.empty());

  const double last_input_before = activity_for(6);
  const pid_t killed = kill_the_page_process();
  const double killed_at = now_secs();
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(harness_.wait_until(
      [&] {
        return lines_starting("The page process crashed; loading the dashboard again in ") == 1;
      },
      20s))
      << "no line about the page process";

  // The dashboard is back, and with it everything the start-up gave the first document.
  ASSERT_TRUE(harness_.wait_for_dashboard());
  const std::vector<pid_t> now_running = page_processes();
  EXPECT_TRUE(std::find(now_running.begin(), now_running.end(), killed) == now_running.end());
  auto after = harness_.run_page_script(R"JS(
    return {
      markers: window.__ZARN_APP__ === true && window.__APP_VERSION__ === "1.0.0",
      navigationTracker: !String(history.pushState).includes("[native code]"),
      deviceAttribute: document.documentElement.getAttribute("data-device-id"),
      bridge: (await invoke("get_device_info")).device_id,
    };)JS");
  ASSERT_TRUE(after.ok()) << after.error();
  const json scripts = json::parse(after.value());
  EXPECT_EQ(scripts["markers"], true) << scripts.dump();
  EXPECT_EQ(scripts["navigationTracker"], true) << scripts.dump();
  EXPECT_EQ(scripts["deviceAttribute"], device_id) << scripts.dump();
  EXPECT_EQ(scripts["bridge"], device_id) << scripts.dump();

  // The next stretch of use, then the close, which saves it.
  const double back_at = now_secs();
  const double last_input_after = activity_for(20);
  close_the_window();

  // The sessions that began before the kill hold what the dead page saved; the others, the use
  // after it. Start times are whole seconds: a page back within a second of the kill starts its
  // session in the kill's second, after the dead page's session began.
  const json record = json::parse(read_file(record_file()));
  const double killed_second = std::floor(killed_at);
  std::int64_t stored_before = 0;
  std::int64_t stored_after = 0;
  for (const json& session : record["sessions"]) {
    (session["start_time"].get<double>() < killed_second ? stored_before : stored_after) +=
        session["duration"].get<std::int64_t>();
  }
  const double used_before = last_input_before - first_use;
  const double used_after = last_input_after - back_at;
  const double lost = used_before - static_cast<double>(stored_before);
  std::cout << "before the kill: " << used_before << " s of use, " << stored_before << " s stored, "
            << lost << " s lost (bound: the save interval, " << kSaveIntervalSecs
            << " s on this page); the dashboard back " << back_at - killed_at
            << " s after the kill; after it: " << used_after << " s of use, " << stored_after
            << " s stored" << std::endl;
  // Whole seconds at each session end, and the page's start a moment before the test saw it.
  EXPECT_GE(static_cast<double>(stored_after), used_after - 2.0) << record.dump();
  EXPECT_LE(lost, kSaveIntervalSecs + 2.0) << record.dump();
}

TEST_F(PageProcessTest, APageThatKeepsDyingEndsInAMessageNotALoop) {
  ASSERT_TRUE(harness_.wait_for_dashboard());
  for (std::size_t restart = 1; restart <= kRestarts.max_restarts; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    ASSERT_GT(kill_the_page_process(), 0);
    ASSERT_TRUE(harness_.wait_until(
        [&] { return lines_starting("The page process crashed; loading") == restart; }, 20s));
    // Killed while it starts, the engine's own launcher gives up and ends the whole program
    // ("readPIDFromPeer: Unexpected short read"): each death here comes once the page runs.
    ASSERT_TRUE(harness_.wait_for_dashboard());
  }
  ASSERT_GT(kill_the_page_process(), 0);
  ASSERT_TRUE(harness_.wait_until(
      [&] { return lines_starting("The page process crashed again: 3 restarts") == 1; }, 20s));

  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(window()));
  ASSERT_TRUE(GTK_IS_LABEL(shown)) << "the window shows " << G_OBJECT_TYPE_NAME(shown);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), kPageGaveUpMessage);
  // Readable on the window's ground as the page's own text is: at least 4.5:1.
  GdkRGBA text;
  gtk_style_context_get_color(gtk_widget_get_style_context(shown), GTK_STATE_FLAG_NORMAL, &text);
  GdkRGBA ground;
  ASSERT_TRUE(gdk_rgba_parse(&ground, std::string(main_window_config().background).c_str()));
  EXPECT_GE(contrast(text, ground), 4.5)
      << gdk_rgba_to_string(&text) << " on " << main_window_config().background;
  // No page process is started again, and the window still closes as usual.
  harness_.pump(3s);
  EXPECT_TRUE(page_processes().empty());
  EXPECT_EQ(lines_starting("The page process"), kRestarts.max_restarts + 1);
  close_the_window();
}

}  // namespace
}  // namespace korvel::testing
