#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"
#include "support/screen_pixels.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Runs a tool on the test's display to its end; its exit status, or -1.
int run_tool(const std::vector<std::string>& argv) {
  const pid_t pid = spawn_process(argv);
  if (pid <= 0) {
    return -1;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the screen shows the dashboard (its tiles are vivid) or some other page, within `limit`.
bool screen_shows_dashboard(const ScreenReader& screen, bool dashboard,
                            std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const double vivid = screen.screen_vivid_share();
    // Far from the edge either way: the dashboard's tiles make about a tenth of the screen
    // vivid; the hand-over screen and the failure page (its one button and the window
    // manager's title bar) under a fiftieth.
    if (dashboard ? vivid > 0.06 : vivid < 0.03) {
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The shipped program, as a learner uses it: a tile opens the platform, which this build's
// address cannot reach, and the keys and mouse buttons find the way back to the dashboard.
TEST(WayBackProgramTest, KeysAndButtonsLeadBackFromAPageWithoutALinkHome) {
  TempHome home;
  NoSessionBus no_bus;
  WindowManager window_manager;
  ScreenReader screen;
  ASSERT_TRUE(screen.ok());
  auto program = ProgramProcess::spawn({KORVEL_BINARY}, {});
  ASSERT_TRUE(program);
  ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the program did not start";
  ASSERT_EQ(run_tool({"xdotool", "search", "--sync", "--name",
                      "^Korvel - Secure Learning Platform$", "windowactivate", "--sync"}),
            0);
  ASSERT_TRUE(screen_shows_dashboard(screen, true)) << "no dashboard on the screen";
  std::this_thread::sleep_for(1s);  // the tiles' fade-in

  struct Step {
    const char* what;
    std::vector<std::string> tool;
    bool dashboard_after;
  } steps[] = {
      // The first quick-access tile of the maximised window on the 1920 x 1200 screen.
      {"a tile", {"xdotool", "mousemove", "345", "470", "click", "1"}, false},
      {"alt+Home", {"xdotool", "key", "--clearmodifiers", "alt+Home"}, true},
      {"the mouse's back button", {"xdotool", "mousemove", "960", "1000", "click", "8"}, false},
      {"alt+Right", {"xdotool", "key", "--clearmodifiers", "alt+Right"}, true},
      {"alt+Left", {"xdotool", "key", "--clearmodifiers", "alt+Left"}, false},
      {"the mouse's forward button", {"xdotool", "mousemove", "960", "1000", "click", "9"}, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(run_tool(step.tool), 0);
    ASSERT_TRUE(screen_shows_dashboard(screen, step.dashboard_after))
        << (step.dashboard_after ? "the dashboard did not come back" : "the dashboard stayed")
        << "; vivid share " << screen.screen_vivid_share();
    // Let the page settle (the failure page replaces the failed load) before the next step.
    std::this_thread::sleep_for(2s);
  }
}

}  // namespace
}  // namespace korvel::testing
