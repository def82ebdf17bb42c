/*
 * Drives the running application through its GTK window and its page, and checks that focus,
 * closing, clearing and heartbeats behave the same on both sides. A test starts its own harness,
 * waits until the page is ready, causes an event, lets the main loop run, and then reads the
 * result from a page script, the tracking state, the data folder or the recorded requests. Waiting
 * first matters, because the page's start-up work would otherwise mix with what is being measured.
 * The heartbeat tests replace the pause between background cycles with a short one, so that many
 * cycles fit into a second.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

// Climbs from the web view to its toplevel widget, so the result is valid only while the window
// exists.
GtkWindow* main_gtk_window(AppHarness& harness) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(harness.app().shell().main_web_view())));
}

// Records the page events in the page itself.
constexpr char kRecordPageEvents[] = R"JS(
  window.__pageEvents = [];
  for (const name of ["zarnWindowFocused", "zarnWindowBlurred", "zarnWindowClosing"]) {
    window.addEventListener(name, () => window.__pageEvents.push(name));
  }
  return true;
)JS";

// A failed call yields its error text instead of a status, so the mismatch shows up in the
// caller's comparison.
std::string status_of(AppHarness& harness) {
  auto status = harness.run_page_script("return await invoke('get_time_tracking_status');");
  return status.ok() ? nlohmann::json::parse(*status).get<std::string>() : status.error();
}

// The window manager is declared before the harness, so it is there when the main window opens and
// goes only after the harness has gone. The active state that this test waits for depends on it
// handing the focus from window to window.
TEST(WindowEventsTest, FocusLossAndGainReachThePageAndTheTrackingState) {
  WindowManager window_manager;
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  GtkWindow* main = main_gtk_window(harness);
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));
  // The listeners are added only once the window is active, so the focus gained at start-up is not
  // recorded and the list checked below holds just the one loss and the one gain.
  ASSERT_TRUE(harness.run_page_script(kRecordPageEvents).ok());

  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(other), 200, 200);
  gtk_widget_show_all(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(harness.wait_until([&] { return !gtk_window_is_active(main); }));
  // GTK's own flag changes before the page and the tracking state have necessarily followed, hence
  // the extra time in the main loop.
  harness.pump(std::chrono::milliseconds(200));
  // The prefix is exactly 29 characters long, and the one for the active state below is 27. What
  // follows it, the last activity among other things, varies from run to run.
  EXPECT_EQ(status_of(harness).substr(0, 29), "Active: false, Focused: false");

  gtk_window_present(main);
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));
  harness.pump(std::chrono::milliseconds(200));
  EXPECT_EQ(status_of(harness).substr(0, 27), "Active: true, Focused: true");
  auto events = harness.run_page_script("return window.__pageEvents;");
  ASSERT_TRUE(events.ok()) << events.error();
  EXPECT_EQ(*events, R"(["zarnWindowBlurred","zarnWindowFocused"])");

  // Activity moves only the last activity.
  const std::string before = status_of(harness);
  // Longer than a second, so the last activity differs even if it is shown in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(harness
                  .run_page_script(
                      "window.dispatchEvent(new CustomEvent('korvel:emit', { detail: "
                      "JSON.stringify({ event: 'user-activity', payload: { timestamp: 1 } }) }));"
                      "return true;")
                  .ok());
  harness.pump(std::chrono::milliseconds(100));
  const std::string after = status_of(harness);
  // Compares what stands before the last activity, while the next check wants the whole texts to
  // differ. If the label were absent from both, find would give npos and both checks would compare
  // the full texts, so one of them would have to fail.
  EXPECT_EQ(after.substr(0, after.find(", Last Activity")),
            before.substr(0, before.find(", Last Activity")));
  EXPECT_NE(after, before);
  gtk_widget_destroy(other);
}

// Each way of closing asks twice; only the first request may reach the page.
const struct {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything. An ASSERT inside one
  // leaves only that lambda, not the test that called it.
  void (*close_twice)(AppHarness& harness);
} kWaysOfClosing[] = {
    {"the window manager's close",
     [](AppHarness& harness) {
       // gtk_window_close queues the delete event and returns, so both requests are made before
       // the main loop handles the first, and the window still exists for the second lookup.
       gtk_window_close(main_gtk_window(harness));
       gtk_window_close(main_gtk_window(harness));
     }},
    {"the page's window.close()",
     [](AppHarness& harness) {
       // The timer lets the script return its answer before the window starts to close. Both calls
       // sit in one callback, so nothing else in the page runs between them.
       ASSERT_TRUE(harness
                       .run_page_script(
                           "setTimeout(() => { window.close(); window.close(); }, 0); return true;")
                       .ok());
     }},
};

TEST(WindowEventsTest, EveryCloseLetsThePageSaveThenEndsAboutHalfASecondLater) {
  for (const auto& way : kWaysOfClosing) {
    SCOPED_TRACE(way.name);
    AppHarness harness;
    // The page's own first record must already be stored, since the closing listener below writes
    // to the same file.
    ASSERT_TRUE(harness.wait_for_first_time_record());
    // The listener numbers its saves. One closing event leaves "closing-1" in the file; a second
    // would save "closing-2" over it, and the search for "closing-1" at the end would then fail.
    ASSERT_TRUE(harness
                    .run_page_script(R"JS(
      let closings = 0;
      window.addEventListener("zarnWindowClosing", () => {
        closings += 1;
        invoke("save_local_time_data", { timeData: {
          device_id: "closing-" + closings, sessions: [], last_sync: 9, total_unsync_time: 0 } });
      });
      return true;
    )JS")
                    .ok());
    GtkWindow* main = main_gtk_window(harness);
    bool destroyed = false;
    // Destruction is learned from the signal because the window must not be queried once it may
    // have been freed.
    g_signal_connect(main, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) {
                       *static_cast<bool*>(flag) = true;
                     }),
                     &destroyed);
    const auto requested = std::chrono::steady_clock::now();
    way.close_twice(harness);
    ASSERT_TRUE(harness.wait_until([&] { return destroyed; }));
    const auto waited = std::chrono::steady_clock::now() - requested;
    // The clock starts before the first request. A close that did not give the page its time would
    // fall short of the lower bound, and the upper one leaves room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(480));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_FALSE(harness.app().running()->load());
    const std::string saved = read_file(harness.home().data_dir() / "time_data.json");
    EXPECT_NE(saved.find("\"closing-1\""), std::string::npos) << saved;
  }
}

// The three parts share one harness and data folder, so their order matters: a record file is
// removed, then a folder of the same name is set aside, then a fresh record must survive
// clear_app_cache.
TEST(WindowEventsTest, ClearCommandsFromThePage) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_first_time_record());
  // Saves a record first so that there is a file to clear. The wait gives the page's storage time
  // to be emptied after the command has answered, and the marker is set on the window object,
  // where a reload would lose it.
  auto cleared = harness.run_page_script(R"JS(
    await invoke("save_local_time_data", { timeData: {
      device_id: "d", sessions: [], last_sync: 1, total_unsync_time: 0 } });
    localStorage.setItem("kept", "no");
    await invoke("clear_local_storage");
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { local: localStorage.length, marker: (window.__notReloaded = true) };
  )JS");
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ(nlohmann::json::parse(*cleared)["local"], 0);
  EXPECT_FALSE(std::filesystem::exists(harness.home().data_dir() / "time_data.json"));
  EXPECT_TRUE(std::filesystem::exists(harness.home().data_dir() / "device_id.txt"));
  auto still = harness.run_page_script("return window.__notReloaded === true;");
  EXPECT_EQ(*still, "true");

  // A folder in place of the file is no record: it is kept aside, not removed, and the page's
  // storage is cleared.
  std::filesystem::create_directories(harness.home().data_dir() / "time_data.json" / "inside");
  // A missing key reads as null, which arrives here as the JSON text "null"; "yes" would mean that
  // the storage was not cleared.
  auto kept_aside = harness.run_page_script(R"JS(
    localStorage.setItem("kept", "yes");
    await invoke("clear_local_storage");
    await new Promise((resolve) => setTimeout(resolve, 200));
    return localStorage.getItem("kept");
  )JS");
  ASSERT_TRUE(kept_aside.ok()) << kept_aside.error();
  EXPECT_EQ(*kept_aside, "null");
  std::size_t kept_folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(harness.home().data_dir())) {
    // The inner folder must still be there, which shows that the contents moved along with the
    // renamed folder.
    kept_folders += entry.path().filename().string().starts_with("time_data.json.damaged-") &&
                            std::filesystem::exists(entry.path() / "inside")
                        ? 1
                        : 0;
  }
  EXPECT_EQ(kept_folders, 1u);

  // clear_app_cache empties both storages and reloads; no file is touched.
  std::filesystem::remove_all(harness.home().data_dir() / "time_data.json");
  // Synced just now, so the reloaded dashboard has no reason to write it.
  const std::string kept_record =
      "{\n  \"device_id\": \"kept\",\n  \"sessions\": [],\n  \"last_sync\": " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count()) +
      ",\n  \"total_unsync_time\": 0\n}";
  write_file(harness.home().data_dir() / "time_data.json", kept_record);
  // clear_app_cache is not awaited, because the reload could take the script away before it
  // answered.
  ASSERT_TRUE(harness
                  .run_page_script("sessionStorage.setItem('s', '1'); localStorage.setItem('l', "
                                   "'1'); window.__beforeReload = true; "
                                   "invoke('clear_app_cache'); return true;")
                  .ok());
  // The old document stays until the new one replaces it, later on a busy machine.
  ASSERT_TRUE(harness.wait_until([&] {
    // A script that fails while the documents change over counts as "not yet" and is tried again.
    // The flag alone would not do: it is also gone from a new document whose dashboard has not
    // been drawn.
    auto reloaded = harness.run_page_script(
        "return window.__beforeReload !== true && "
        "document.querySelector('.dashboard-container') !== null;",
        std::chrono::seconds(5));
    return reloaded.ok() && *reloaded == "true";
  })) << "the page did not reload";
  auto after =
      harness.run_page_script("return [sessionStorage.getItem('s'), localStorage.getItem('l')];");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, "[null,null]");
  // The comparison is byte for byte, so even a rewrite with the same values but another layout
  // would show.
  EXPECT_EQ(read_file(harness.home().data_dir() / "time_data.json"), kept_record);
}

// Returns after a short real wait, so the background loops cycle quickly but not busily.
class ShortPause : public Pause {
 public:
  // The requested number of seconds is ignored, so a cycle takes about 50 ms plus its own work.
  void wait(std::chrono::seconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

// Counts from the start of the harness and does not reset, so callers that want to know whether
// heartbeats continue compare two readings.
std::size_t heartbeats_received(AppHarness& harness) {
  std::size_t count = 0;
  for (const auto& request : harness.platform().requests()) {
    count += request.target == "/zarn/heartbeat";
  }
  return count;
}

TEST(WindowEventsTest, WithoutDeviceInformationNoDeviceScriptAndNoHeartbeat) {
  AppHarness harness([](ApplicationSettings& settings) {
    settings.obtain_device_info = [] { return std::optional<DeviceInfo>(); };
    settings.pause = std::make_shared<ShortPause>();
  });
  ASSERT_TRUE(harness.wait_for_dashboard());
  // Twenty heartbeat cycles at least: with device information the focused window would have sent
  // a heartbeat in each.
  harness.pump(std::chrono::milliseconds(1000));
  EXPECT_EQ(heartbeats_received(harness), 0u);
  auto marks = harness.run_page_script(
      "return [sessionStorage.getItem('zarn_device_id'), "
      "document.documentElement.getAttribute('data-zarn-app'), window.__ZARN_APP__ === true];");
  ASSERT_TRUE(marks.ok()) << marks.error();
  // The third mark shows that the application's start-up script did run, so the two nulls mean
  // that the device marks were left out, not that no script was injected.
  EXPECT_EQ(*marks, "[null,null,true]");
  for (const std::string& line : harness.lines()) {
    EXPECT_EQ(line.find("Device Info: "), std::string::npos) << line;
  }
  auto sync = harness.run_page_script(
      "try { await invoke('sync_time_data', { timeData: { device_id: 'd', sessions: [], "
      "last_sync: 0, total_unsync_time: 0 } }); return 'resolved'; } catch (e) { return e; }");
  // The answer is JSON text, so the string keeps its quotation marks.
  EXPECT_EQ(*sync, "\"No device info available\"");
}

TEST(WindowEventsTest, HeartbeatsGoOutWhileFocusedAndStopWithTheCloseRequest) {
  AppHarness harness(
      [](ApplicationSettings& settings) { settings.pause = std::make_shared<ShortPause>(); });
  ASSERT_TRUE(harness.wait_for_dashboard());
  const auto heartbeats = [&] { return heartbeats_received(harness); };
  // At start-up the window counts as focused.
  ASSERT_TRUE(harness.wait_until([&] { return heartbeats() >= 2; }));
  // Sets the tracking state directly, without moving the real focus, so the heartbeat loop is
  // tested apart from the window events.
  harness.app().state()->tracking->with(
      [](TrackingState& state) { state.is_focused = state.is_active = false; });
  // Lets a heartbeat already under way arrive before the count is taken. The 400 ms that follow
  // are then time for roughly eight cycles in which none may be added.
  harness.pump(std::chrono::milliseconds(200));
  const std::size_t while_blurred = heartbeats();
  harness.pump(std::chrono::milliseconds(400));
  EXPECT_EQ(heartbeats(), while_blurred);

  harness.app().state()->tracking->with(
      [](TrackingState& state) { state.is_focused = state.is_active = true; });
  // New heartbeats prove that the loop was only holding back while blurred and had not ended.
  ASSERT_TRUE(harness.wait_until([&] { return heartbeats() > while_blurred; }));
  // The state stays focused and active here, so the cleared flag is the only thing that can stop
  // the heartbeats. A close clears the same flag.
  harness.app().running()->store(false);
  harness.pump(std::chrono::milliseconds(300));
  const std::size_t after_stop = heartbeats();
  harness.pump(std::chrono::milliseconds(400));
  EXPECT_EQ(heartbeats(), after_stop);
}

}  // namespace
}  // namespace korvel::testing
