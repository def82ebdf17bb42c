// The program in a Wayland session, seen from outside as a learner's desktop sees it: weston
// (with a real seat) inside the test's Xvfb, pointer input through xdotool on that X display,
// and the page's time record as the witness of what reached the page. The X11 counterparts of
// these tests drive GTK in the test process; in a Wayland session one client cannot move the
// focus of another, so here other clients and the compositor do it, as on a desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/application.h"
#include "data_folder/instance_lock.h"
#include "support/learner_input.h"
#include "support/program_process.h"
#include "support/screen_pixels.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/wayland_compositor.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <typename Condition>
bool wait_for(Condition done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The stored record, or null while there is none or it is not whole.
json record_in(const TempHome& home) {
  const auto file = home.data_dir() / "time_data.json";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    return json();
  }
  return json::parse(read_file(file), nullptr, false);
}

std::size_t session_count(const TempHome& home) {
  const json record = record_in(home);
  return record.is_object() ? record["sessions"].size() : 0;
}

// The program started in its own process group, on the Wayland display, until its page has
// stored its first record and the dashboard is on the screen.
std::unique_ptr<ProgramProcess> start_program(const TempHome& home,
                                              const std::vector<std::string>& environment = {}) {
  auto program = ProgramProcess::spawn({"setsid", KORVEL_BINARY}, environment);
  EXPECT_TRUE(program);
  if (!program) {
    return nullptr;
  }
  EXPECT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the program did not set up";
  EXPECT_TRUE(wait_for([&] { return record_in(home).is_object(); }, 30s))
      << "the page stored no record";
  ScreenReader screen;
  EXPECT_TRUE(screen.ok());
  EXPECT_TRUE(wait_for(
      [&] { return screen.ok() && screen.screen_vivid_share() >= kDashboardVividShare; }, 30s))
      << "the dashboard is not on the screen";
  return program;
}

class WaylandSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!running_on_wayland()) {
      GTEST_SKIP() << "runs in the Wayland runs of the tests only (" << kDisplayServerVariable
                   << "=wayland)";
    }
  }
};

TEST_F(WaylandSessionTest, FocusMovingToAnotherWindowAndBackEndsAndStartsSessions) {
  NoSessionBus no_bus;
  TempHome home;
  auto program = start_program(home);
  ASSERT_TRUE(program);
  ASSERT_EQ(session_count(home), 0u);
  // Sessions under five seconds are not kept.
  move_the_pointer_for(6s);

  // Another client maps a window and the compositor gives it the keyboard focus: the blur
  // reaches the page, which ends its session and stores it.
  OtherWaylandWindow other;
  ASSERT_TRUE(other.ok()) << "cannot start weston-flower";
  ASSERT_TRUE(wait_for([&] { return session_count(home) == 1; }, 15s))
      << "no session was stored on the blur: " << record_in(home).dump();
  const json first = record_in(home)["sessions"][0];
  EXPECT_FALSE(first["end_time"].is_null()) << first.dump();
  EXPECT_GE(first["duration"].get<std::int64_t>(), 6) << first.dump();

  // The other window goes and the compositor gives the focus back. No input for two seconds:
  // a session that starts at once can only have started on the focus event.
  other.close();
  const std::int64_t focused = now_secs();
  std::this_thread::sleep_for(2s);
  const std::int64_t input_resumed = now_secs();
  move_the_pointer_for(5s);

  // SIGTERM closes through the page, which stores the open session before the window goes.
  const auto signalled = std::chrono::steady_clock::now();
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(10s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  EXPECT_GE(std::chrono::steady_clock::now() - signalled, 450ms);

  const json sessions = record_in(home)["sessions"];
  ASSERT_EQ(sessions.size(), 2u) << sessions.dump();
  EXPECT_GE(sessions[1]["start_time"].get<std::int64_t>(), focused - 1) << sessions.dump();
  EXPECT_LT(sessions[1]["start_time"].get<std::int64_t>(), input_resumed) << sessions.dump();
  EXPECT_FALSE(sessions[1]["end_time"].is_null()) << sessions.dump();
  // Two seconds without input and five of use, less the second the compositor may take to hand
  // the focus back after the other window goes.
  EXPECT_GE(sessions[1]["duration"].get<std::int64_t>(), 6) << sessions.dump();
}

// The close button of the title bar that GTK draws itself on Wayland, at the top right of the
// maximised window, just below weston's panel.
constexpr int kCloseButtonX = kWaylandOutputWidth - 19;
constexpr int kCloseButtonY = 50;

TEST_F(WaylandSessionTest, TheTitleBarsCloseButtonClosesThroughThePage) {
  NoSessionBus no_bus;
  TempHome home;
  auto program = start_program(home);
  ASSERT_TRUE(program);
  move_the_pointer_for(6s);

  // The compositor's X11 back end moves its pointer by the distance the X pointer moved, so
  // the two drift apart wherever the compositor's pointer stopped at an edge of its output.
  // Driven past the far corner and back to the origin, both stand at the origin; from there a
  // move to the button puts both on it.
  ASSERT_EQ(
      std::system(("xdotool mousemove " + std::to_string(kWaylandOutputWidth - 1) + " " +
                   std::to_string(kWaylandOutputHeight - 1) +
                   " sleep 0.2 mousemove 0 0 sleep 0.2 mousemove " + std::to_string(kCloseButtonX) +
                   " " + std::to_string(kCloseButtonY) + " sleep 0.3")
                      .c_str()),
      0);
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system("xdotool click 1"), 0);
  const auto status = program->wait_for_exit(10s);
  ASSERT_TRUE(status.has_value()) << "the click on the close button did not end the program";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  const auto took = std::chrono::steady_clock::now() - clicked;
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);

  const json sessions = record_in(home)["sessions"];
  ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
  EXPECT_FALSE(sessions[0]["end_time"].is_null()) << sessions.dump();
  EXPECT_GE(sessions[0]["duration"].get<std::int64_t>(), 6) << sessions.dump();
}

// On X11 the hand-over brings the first window back to the front (SingleInstanceTest). A Wayland
// client can only be raised or given the focus through the compositor's activation protocol
// (xdg-activation), which weston 10 does not offer: there the request to present the window
// reaches GTK and goes no further, so this test checks what a Wayland session can show, that the
// second start hands over and ends while the first one runs on, drawn.
TEST_F(WaylandSessionTest, ASecondStartHandsOverToTheRunningOneAndEnds) {
  NoSessionBus no_bus_unless_given;
  TempHome home;
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok()) << "cannot start dbus-daemon";
  auto first = start_program(home, {bus.environment_entry()});
  ASSERT_TRUE(first);

  const auto started = std::chrono::steady_clock::now();
  auto second = ProgramProcess::spawn({KORVEL_BINARY}, {bus.environment_entry()});
  ASSERT_TRUE(second);
  const auto status = second->wait_for_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the second start did not end";
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  const std::string already_running = already_running_line(home.data_dir() / kInstanceLockFileName);
  for (const std::string& line : second->all_lines(5s)) {
    EXPECT_FALSE(line.starts_with("Device Info: ")) << "the second start set up: " << line;
    EXPECT_NE(line, already_running) << "the second start did not hand over";
  }

  // The first one runs on, its window still on the screen.
  EXPECT_FALSE(first->has_ended());
  ScreenReader screen;
  EXPECT_GE(screen.screen_vivid_share(), kDashboardVividShare);
  first->send_signal(SIGTERM);
  EXPECT_TRUE(first->wait_for_exit(10s).has_value());
}

}  // namespace
}  // namespace korvel::testing
