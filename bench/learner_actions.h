#pragma once

#include <string>
#include <vector>

namespace korvel::bench {

// A point on the display, in pixels of the root window.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A window's place on the display, in pixels of the root window.
struct WindowBounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Points over the dashboard as a learner's pointer crosses it: the statistics cards, both rows
// of tiles and the bottom navigation, left to right, so that each move lands on another element
// and changes what is under the pointer. Placed by the dashboard's desktop layout in `window`.
std::vector<ScreenPoint> dashboard_pointer_path(const WindowBounds& window);

// The first quick-access tile, whose click opens a page of the platform.
ScreenPoint first_tile(const WindowBounds& window);

// What the learner does, through the X server's test extension (xdotool), so that the window
// receives the same events as from a real pointer and keyboard. Each returns once the request
// has been sent; false when it could not be.
bool move_pointer(ScreenPoint point);
bool click_at(ScreenPoint point);
// An X key name: "Tab", "Return", "Escape".
bool press_key(const std::string& key);

}  // namespace korvel::bench
