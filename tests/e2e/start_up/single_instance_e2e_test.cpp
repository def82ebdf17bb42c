/*
 * Checks what happens when the program is started while another one already uses the same data
 * folder, and when the lock that guards this cannot be taken. Windows are counted from outside
 * with xdotool, and the printed lines tell which start set itself up. The first start must have
 * printed its device line and shown its window before the second begins; otherwise the two would
 * race and either could come first. Whether the second hands over to the first or stops at the
 * lock depends on both finding the same session bus.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "data_folder/instance_lock.h"
#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// The visible windows titled as the main window, by X window id.
std::vector<std::string> visible_main_windows() {
  // The anchored pattern matches the whole title, and --onlyvisible leaves out a minimized window.
  // If xdotool fails, its message is dropped and the list is empty, just as when there is no
  // window.
  FILE* search = ::popen(
      "xdotool search --onlyvisible --name '^Korvel - Secure Learning Platform$' 2>/dev/null", "r");
  std::vector<std::string> ids;
  if (search == nullptr) {
    return ids;
  }
  char line[64];
  while (std::fgets(line, sizeof line, search) != nullptr) {
    std::string id(line);
    ids.push_back(id.substr(0, id.find('\n')));
  }
  ::pclose(search);
  return ids;
}

// Waits for exactly `count` windows, so a second main window does not pass for one. The count is
// taken before the clock is looked at, so a state already reached succeeds whatever the limit.
bool wait_for_visible_main_windows(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (visible_main_windows().size() != count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

enum class Bus { kShared, kNone };

const struct {
  const char* name;
  Bus first;
  Bus second;
  bool hands_over;  // otherwise the second start stops at the lock
} kSecondStartCases[] = {
    {"both on one session bus", Bus::kShared, Bus::kShared, true},
    {"no session bus at all", Bus::kNone, Bus::kNone, false},
    {"only the second start finds a bus", Bus::kNone, Bus::kShared, false},
};

TEST(SingleInstanceTest, ASecondStartEndsAtOnceAndLeavesOneWindowOnTheData) {
  WindowManager window_manager;
  NoSessionBus no_bus_unless_given;
  for (const auto& row : kSecondStartCases) {
    SCOPED_TRACE(row.name);
    TempHome home;
    // Declared before the two programs, so it is destroyed after them and the bus outlives its
    // users.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok()) << "cannot start dbus-daemon";
    const auto environment = [&](Bus kind) {
      return kind == Bus::kShared ? std::vector<std::string>{bus.environment_entry()}
                                  : std::vector<std::string>{};
    };

    auto first = ProgramProcess::spawn({KORVEL_BINARY}, environment(row.first));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_for_line("Device Info: ", 60s)) << "the first start did not set up";
    ASSERT_TRUE(wait_for_visible_main_windows(1, 20s));
    if (row.hands_over) {
      // Out of sight, so that the hand-over has to bring it back.
      ASSERT_EQ(std::system(("xdotool windowminimize " + visible_main_windows()[0]).c_str()), 0);
      ASSERT_TRUE(wait_for_visible_main_windows(0, 10s));
    }

    const auto started = std::chrono::steady_clock::now();
    auto second = ProgramProcess::spawn({KORVEL_BINARY}, environment(row.second));
    ASSERT_TRUE(second);
    const auto status = second->wait_for_exit(30s);
    ASSERT_TRUE(status.has_value()) << "the second start did not end";
    // Both outcomes, handing over and stopping at the lock, count as a successful end for the
    // caller.
    EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
    // A generous bound that only a hang exceeds; the usual figure is well under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // Built with the program's own function, so the test follows its wording and fixes the path of
    // the lock file.
    const std::string already_running =
        already_running_line(home.data_dir() / kInstanceLockFileName);
    std::size_t said_already_running = 0;
    for (const std::string& line : second->all_lines(5s)) {
      EXPECT_FALSE(line.starts_with("Device Info: ")) << "the second start set up: " << line;
      // The comparison adds 1 for a matching line and 0 otherwise; a message printed twice gives 2
      // and fails the check below.
      said_already_running += line == already_running;
    }
    EXPECT_EQ(said_already_running, row.hands_over ? 0u : 1u) << already_running;

    EXPECT_FALSE(first->has_ended());
    // After a hand-over this shows that the minimized window came back. In the other rows the
    // window was visible all along, and a count of one shows that the second start added none.
    EXPECT_TRUE(wait_for_visible_main_windows(1, 10s)) << "the first window is not shown";
    first->send_signal(SIGTERM);
    EXPECT_TRUE(first->wait_for_exit(10s).has_value());
  }
}

// A lock file that cannot be opened (here a folder stands in its place) leaves the start
// unguarded: it goes on, and says why.
TEST(SingleInstanceTest, AStartWithoutALockSaysWhyAndGoesOn) {
  WindowManager window_manager;
  NoSessionBus no_bus;
  TempHome home;
  // Creates the data folder as well, as the parent of the folder that takes the lock file's place.
  std::filesystem::create_directories(home.data_dir() / kInstanceLockFileName);

  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the start did not set up";
  const std::string expected =
      lock_unavailable_line(home.data_dir() / kInstanceLockFileName, "Is a directory");
  EXPECT_TRUE(program->wait_for_line(expected, 5s)) << expected;
  // Closed as a user would, once its window is there to close.
  ASSERT_TRUE(wait_for_visible_main_windows(1, 20s));
  std::this_thread::sleep_for(1s);
  program->send_signal(SIGTERM);
  const auto status = program->wait_for_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_cleanly(*status)) << "wait status " << *status;
}

}  // namespace
}  // namespace korvel::testing
