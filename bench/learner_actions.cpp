#include "learner_actions.h"

#include <sys/wait.h>

#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

bool xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t child = testing::spawn_process(argv);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

ScreenPoint at(const WindowBounds& window, double across, int down) {
  return {window.x + static_cast<int>(window.width * across), window.y + down};
}

}  // namespace

// Rows of the desktop layout, in pixels from the window's top: the statistics cards start below
// the 90-pixel header and the main area's 40-pixel padding; the tiles (200 pixels high, 25
// apart) below the section heading; the bottom navigation along the lower edge.
std::vector<ScreenPoint> dashboard_pointer_path(const WindowBounds& window) {
  std::vector<ScreenPoint> path;
  for (int row : {180, 440, 660}) {
    for (double across : {0.15, 0.4, 0.65, 0.9}) {
      path.push_back(at(window, across, row));
    }
  }
  path.push_back(at(window, 0.5, window.height - 30));
  return path;
}

ScreenPoint first_tile(const WindowBounds& window) {
  return at(window, 0.15, 440);
}

bool move_pointer(ScreenPoint point) {
  return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y)});
}

bool click_at(ScreenPoint point) {
  return xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y), "click", "1"});
}

bool press_key(const std::string& key) {
  return xdotool({"key", key});
}

}  // namespace korvel::bench
