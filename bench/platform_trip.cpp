#include "platform_trip.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "child_process.h"
#include "watched_start.h"

namespace korvel::bench {
namespace {

// Waits until the display does or does not show the dashboard's colours; false after `limit`.
bool wait_for_dashboard(const testing::ScreenReader& screen, bool shown,
                        std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const bool vivid =
        testing::vivid_share(screen.sample_rows(kSampledRows)) >= testing::kDashboardVividShare;
    if (vivid == shown) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

std::optional<std::string> take_trip(const testing::ScreenReader& screen,
                                     const WindowBounds& bounds) {
  click_at(first_tile(bounds));
  if (!wait_for_dashboard(screen, false, std::chrono::seconds(15))) {
    return "a tile's click did not leave the dashboard";
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  press_key("Tab");
  press_key("Return");
  if (!wait_for_dashboard(screen, true, std::chrono::seconds(20))) {
    return "\"Back to the dashboard\" did not bring the dashboard back";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Back on the dashboard, the keyboard starts from the top: the device-information button.
  press_key("Tab");
  return std::nullopt;
}

void print_missed_steps(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    std::printf("  script step missed: %s\n", problem.c_str());
  }
}

}  // namespace korvel::bench
