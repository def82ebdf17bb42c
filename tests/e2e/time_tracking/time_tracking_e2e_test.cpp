#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/full_disk.h"
#include "support/time_data_seed.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::filesystem::path time_data_path(AppHarness& harness) {
  return harness.home().data_dir() / "time_data.json";
}

json stored_record(AppHarness& harness) {
  return json::parse(read_file(time_data_path(harness)));
}

std::string device_id_of(AppHarness& harness) {
  return read_file(harness.home().data_dir() / "device_id.txt");
}

std::vector<RecordedRequest> bulk_updates(AppHarness& harness) {
  std::vector<RecordedRequest> found;
  for (RecordedRequest& request : harness.platform().requests()) {
    if (request.target == "/zarn/bulk-time-update") {
      found.push_back(std::move(request));
    }
  }
  return found;
}

// The panel's status line, or "" while none is shown.
std::string panel_status(AppHarness& harness) {
  auto status = harness.run_page_script(R"JS(
    if (!document.querySelector(".device-info-modal")) {
      document.querySelector(".device-info-icon").click();
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return document.querySelector(".device-info-modal [role=status]")?.textContent ?? "";
  )JS");
  return status.ok() ? json::parse(*status).get<std::string>() : status.error();
}

GtkWindow* main_gtk_window(AppHarness& harness) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(harness.app().shell().main_web_view())));
}

// Closes the main window as its close button does; true once it is gone.
bool close_and_wait(AppHarness& harness, GtkWindow* main) {
  bool destroyed = false;
  g_signal_connect(main, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  gtk_window_close(main);
  return harness.wait_until([&] { return destroyed; });
}

TEST(TimeTrackingTest, AFreshHomeGetsANewRecordAtStart) {
  const std::int64_t started = now_secs();
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_first_time_record());

  const json record = stored_record(harness);
  EXPECT_EQ(record["device_id"], device_id_of(harness));
  EXPECT_EQ(record["sessions"], json::array());
  EXPECT_EQ(record["total_unsync_time"], 0);
  EXPECT_GE(record["last_sync"].get<std::int64_t>(), started);
  EXPECT_LE(record["last_sync"].get<std::int64_t>(), now_secs());
}

// A day-old record with two minutes of sessions, the second one left open by a run that was
// killed.
constexpr char kDayOldRecord[] = R"({
  "device_id": "stored-device",
  "sessions": [
    {"start_time": 1765790000, "end_time": 1765790090, "duration": 90},
    {"start_time": 1765791000, "end_time": null, "duration": 30}
  ],
  "last_sync": 0,
  "total_unsync_time": 120
})";

TEST(TimeTrackingTest, ADueRecordIsSyncedFiveSecondsAfterStartAndTheFileIsReset) {
  AppHarness harness(seed_time_data(kDayOldRecord));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The upper bound counts from the first paint, so a slow start on a busy machine is no delay.
  const auto painted = std::chrono::steady_clock::now();
  EXPECT_TRUE(
      harness.wait_until([&] { return panel_status(harness) == "📅 Time for daily sync..."; }, 4s));

  ASSERT_TRUE(harness.wait_until([&] { return !bulk_updates(harness).empty(); }, 15s));
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_GE(sent - started, 5s);
  EXPECT_LT(sent - painted, 9s);

  const RecordedRequest request = bulk_updates(harness).front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("X-Device-ID"), device_id_of(harness));
  // Compact, keys in byte order: the body is exactly its own sorted dump.
  const json body = json::parse(request.body);
  EXPECT_EQ(request.body, body.dump());
  EXPECT_EQ(body["device_id"], device_id_of(harness));
  EXPECT_EQ(body["last_sync"], 0);
  ASSERT_GE(body["sessions"].size(), 2u);
  EXPECT_EQ(body["sessions"][0], json::parse(R"({"duration":90,"end_time":1765790090,
                                                  "start_time":1765790000})"));
  // The entry its run left open is closed at the start with the seconds it holds.
  EXPECT_EQ(body["sessions"][1], json::parse(R"({"duration":30,"end_time":1765791030,
                                                  "start_time":1765791000})"));
  // The save before the sync adds the session that runs since the page loaded.
  std::int64_t total = 0;
  for (const json& session : body["sessions"]) {
    total += session["duration"].get<std::int64_t>();
  }
  EXPECT_EQ(body["total_time"], total);

  ASSERT_TRUE(harness.wait_until([&] {
    const json record = stored_record(harness);
    return record["sessions"].empty() && record["total_unsync_time"] == 0;
  }));
  EXPECT_GE(stored_record(harness)["last_sync"].get<std::int64_t>(), now_secs() - 15);
  EXPECT_TRUE(harness.wait_until([&] {
    const std::string status = panel_status(harness);
    return status.rfind("✅ Synced 0h 2m successfully", 0) == 0;
  }));
}

TEST(TimeTrackingTest, ARefusedSyncShowsTheFailureAndKeepsTheTime) {
  AppHarness harness(seed_time_data(kDayOldRecord));
  harness.platform().answer(500, "Internal Server Error", "down");
  ASSERT_TRUE(harness.wait_for_dashboard());

  ASSERT_TRUE(harness.wait_until([&] { return !bulk_updates(harness).empty(); }, 15s));
  EXPECT_TRUE(harness.wait_until(
      [&] { return panel_status(harness) == "⚠️ Sync failed, will retry later"; }, 5s));

  const json record = stored_record(harness);
  EXPECT_EQ(record["last_sync"], 0);
  ASSERT_GE(record["sessions"].size(), 2u);
  EXPECT_EQ(record["sessions"][0]["duration"], 90);
  EXPECT_GE(record["total_unsync_time"].get<std::int64_t>(), 120);
}

TEST(TimeTrackingTest, FocusBlurAndCloseLeaveTheirSessionsInTheFile) {
  WindowManager window_manager;
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  GtkWindow* main = main_gtk_window(harness);
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));

  // First session: from the page's first render until the window loses the focus.
  harness.pump(6s);
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show_all(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(harness.wait_until([&] { return !gtk_window_is_active(main); }));
  const std::int64_t blurred = now_secs();
  ASSERT_TRUE(harness.wait_until([&] { return stored_record(harness)["sessions"].size() == 1; }));

  // Second session: from the focus until the window closes.
  harness.pump(2s);
  gtk_window_present(main);
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));
  const std::int64_t focused = now_secs();
  harness.pump(6s);

  ASSERT_TRUE(close_and_wait(harness, main));
  const std::int64_t closed = now_secs();
  gtk_widget_destroy(other);

  const json sessions = stored_record(harness)["sessions"];
  ASSERT_EQ(sessions.size(), 2u) << sessions.dump();
  EXPECT_NEAR(sessions[0]["end_time"].get<std::int64_t>(), blurred, 1);
  EXPECT_GE(sessions[0]["duration"].get<std::int64_t>(), 6);
  EXPECT_NEAR(sessions[1]["start_time"].get<std::int64_t>(), focused, 1);
  EXPECT_NEAR(sessions[1]["end_time"].get<std::int64_t>(), closed, 1);
  EXPECT_EQ(
      sessions[1]["duration"].get<std::int64_t>(),
      sessions[1]["end_time"].get<std::int64_t>() - sessions[1]["start_time"].get<std::int64_t>());
  EXPECT_EQ(
      stored_record(harness)["total_unsync_time"],
      sessions[0]["duration"].get<std::int64_t>() + sessions[1]["duration"].get<std::int64_t>());
}

TEST(TimeTrackingTest, ADamagedRecordAtStartIsKeptAsideAndTrackingGoesOn) {
  // A record cut short in the middle of a session, as a disk that filled up might leave it.
  const std::string damaged = std::string(kDayOldRecord).substr(0, 150);
  WindowManager window_manager;
  const std::int64_t started = now_secs();
  AppHarness harness(seed_time_data(damaged));
  ASSERT_TRUE(harness.wait_for_dashboard());
  GtkWindow* main = main_gtk_window(harness);
  ASSERT_TRUE(harness.wait_until([&] { return gtk_window_is_active(main); }));
  harness.pump(8s);
  ASSERT_TRUE(close_and_wait(harness, main));

  // The damaged file is kept beside the record, byte for byte, under the time it was found.
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(harness.home().data_dir())) {
    if (entry.path().filename().string().starts_with("time_data.json.damaged-")) {
      kept.push_back(entry.path());
    }
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), damaged);
  const std::int64_t kept_at =
      std::stoll(kept[0].filename().string().substr(std::string("time_data.json.damaged-").size()));
  EXPECT_GE(kept_at, started);
  EXPECT_LE(kept_at, now_secs());
  std::size_t told = 0;
  for (const std::string& line : harness.lines()) {
    told += line.find("could not be read") != std::string::npos &&
                    line.find(kept[0].string()) != std::string::npos
                ? 1
                : 0;
  }
  EXPECT_EQ(told, 1u);

  // A fresh record took its place, and the use since the start is counted in it.
  const json record = stored_record(harness);
  EXPECT_EQ(record["device_id"], device_id_of(harness));
  ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
  EXPECT_GE(record["sessions"][0]["duration"].get<std::int64_t>(), 8) << record.dump();
  EXPECT_EQ(record["total_unsync_time"], record["sessions"][0]["duration"]);
}

// The journal files of syncs beside the record.
std::vector<std::string> sync_journal_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("time_sync_journal.json")) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

TEST(TimeTrackingTest, ASyncAcceptedWhileTheDiskIsFullIsNotSentAgainAfterARestart) {
  // The record's folder outlives the first run's home, as the real one does.
  TempHome kept_home;
  const std::filesystem::path folder = kept_home.data_dir();
  std::filesystem::create_directories(folder);
  write_file(folder / "time_data.json", kDayOldRecord);
  const auto in_folder = [folder](ApplicationSettings& settings) {
    settings.data_dir = [folder]() -> Result<std::filesystem::path> { return folder; };
  };
  {
    AppHarness harness(in_folder);
    harness.platform().hold("/zarn/bulk-time-update");
    ASSERT_TRUE(harness.wait_for_dashboard());
    ASSERT_TRUE(harness.wait_until([&] { return !bulk_updates(harness).empty(); }, 15s));
    // The disk fills while the report is out: the platform accepts it, the reset cannot be
    // written, and the run ends before the disk has room again.
    FullDisk full;
    ASSERT_EQ(harness.platform().release_held(), 1u);
    ASSERT_TRUE(harness.wait_until([&] {
      const Lines lines = harness.lines();
      return std::find(lines.begin(), lines.end(), "Bulk time update successful") != lines.end();
    }));
    harness.pump(1s);
    const std::vector<std::string> journal = sync_journal_in(folder);
    EXPECT_EQ(journal.size(), 1u);
    for (const std::string& name : journal) {
      EXPECT_THAT(name, ::testing::StartsWith("time_sync_journal.json.accepted-"));
    }
    EXPECT_EQ(json::parse(read_file(folder / "time_data.json"))["total_unsync_time"], 120)
        << "the reset reached a full disk";
  }

  AppHarness restarted(in_folder);
  ASSERT_TRUE(restarted.wait_for_dashboard());
  // The next start took the accepted seconds out before the page saw the record.
  auto loaded = restarted.run_page_script("return await invoke('load_local_time_data');");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const json record = json::parse(*loaded);
  for (const json& session : record["sessions"]) {
    EXPECT_GT(session["start_time"].get<std::int64_t>(), 1765791000) << record.dump();
  }
  EXPECT_LT(record["total_unsync_time"].get<std::int64_t>(), 120) << record.dump();
  EXPECT_TRUE(sync_journal_in(folder).empty());
  // A report now sends only what came after the accepted one, if anything.
  auto synced = restarted.run_page_script(
      "return await invoke('sync_time_data', {timeData: " + record.dump() + "});");
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_EQ(*synced, "true");
  for (const RecordedRequest& request : bulk_updates(restarted)) {
    for (const json& session : json::parse(request.body)["sessions"]) {
      EXPECT_GT(session["start_time"].get<std::int64_t>(), 1765791000) << request.body;
    }
  }
}

}  // namespace
}  // namespace korvel::testing
