#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "support/program_process.h"
#include "support/session_bus.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// What a command prints when run on `display`.
std::string output_on(const std::string& display, const std::string& command) {
  FILE* shell = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
  std::string output;
  if (shell == nullptr) {
    return output;
  }
  char buffer[512];
  while (std::size_t read = std::fread(buffer, 1, sizeof buffer, shell)) {
    output.append(buffer, read);
  }
  ::pclose(shell);
  return output;
}

// The numbers after `label` in `text`, "W by H" or "a, b, c, d" alike.
std::vector<int> numbers_after(const std::string& text, const std::string& label) {
  std::vector<int> numbers;
  const auto at = text.find(label);
  if (at == std::string::npos) {
    return numbers;
  }
  const std::string line = text.substr(at + label.size(), text.find('\n', at) - at - label.size());
  const char* cursor = line.c_str();
  while (*cursor != '\0') {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 10);
    if (end == cursor) {
      ++cursor;
      continue;
    }
    numbers.push_back(static_cast<int>(value));
    cursor = end;
  }
  return numbers;
}

// The main window as the window manager holds it, in device pixels.
struct ShownWindow {
  int min_width = 0, min_height = 0;             // the program's size hints
  int left = 0, right = 0, top = 0, bottom = 0;  // the frame around the window's own area
  int x = 0, y = 0, width = 0, height = 0;       // the window's own area
  bool maximised = false;
};

std::optional<ShownWindow> shown_window(const std::string& display, const std::string& id) {
  const std::string hints = output_on(display, "xprop -id " + id + " WM_NORMAL_HINTS");
  const std::string frame = output_on(display, "xprop -id " + id + " _NET_FRAME_EXTENTS");
  const std::string state = output_on(display, "xprop -id " + id + " _NET_WM_STATE");
  const std::string info = output_on(display, "xwininfo -id " + id);
  const auto minimum = numbers_after(hints, "program specified minimum size:");
  const auto extents = numbers_after(frame, "=");
  const auto x = numbers_after(info, "Absolute upper-left X:");
  const auto y = numbers_after(info, "Absolute upper-left Y:");
  const auto width = numbers_after(info, "Width:");
  const auto height = numbers_after(info, "Height:");
  if (minimum.size() != 2 || extents.size() != 4 || x.empty() || y.empty() || width.empty() ||
      height.empty()) {
    return std::nullopt;
  }
  return ShownWindow{minimum[0],
                     minimum[1],
                     extents[0],
                     extents[1],
                     extents[2],
                     extents[3],
                     x[0],
                     y[0],
                     width[0],
                     height[0],
                     state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
                         state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos};
}

// The shipped program opened on screens of several sizes and scales: maximised, its frame
// inside the screen, and its minimum no larger than the screen leaves, nor than 1400 x 800
// (at the scale) where the screen has room.
TEST(ScreenFitTest, TheWindowFitsTheScreenItOpensOn) {
  struct Case {
    const char* screen;
    int width, height;
    int scale;
    bool screen_has_room;  // for the configured minimum and the frame
  } cases[] = {
      {"1366x768", 1366, 768, 1, false},
      {"1920x1080", 1920, 1080, 2, false},
      {"1920x1200", 1920, 1200, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " at scale " + std::to_string(c.scale));
    ScreenOfItsOwn screen(c.screen);
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    TempHome home;
    NoSessionBus no_bus;
    auto program = ProgramProcess::spawn(
        {KORVEL_BINARY}, {"DISPLAY=" + screen.display(), "GDK_SCALE=" + std::to_string(c.scale),
                          "WAYLAND_DISPLAY="});
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->wait_for_line("Device Info: ", 60s)) << "the program did not start";
    std::string id = output_on(screen.display(),
                               "timeout 30 xdotool search --sync --name "
                               "'^Korvel - Secure Learning Platform$'");
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty()) << "no main window";

    std::optional<ShownWindow> window;
    for (int tries = 0; tries < 100; ++tries) {
      window = shown_window(screen.display(), id);
      if (window && window->maximised) {
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(window.has_value()) << "the window's hints and frame could not be read";
    // Settle: the minimum is fitted again once the frame is known.
    std::this_thread::sleep_for(500ms);
    window = shown_window(screen.display(), id);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(window->maximised);
    const int frame_width = window->left + window->right;
    const int frame_height = window->top + window->bottom;
    // The whole window, frame and all, is on the screen.
    EXPECT_GE(window->x - window->left, 0);
    EXPECT_GE(window->y - window->top, 0);
    EXPECT_LE(window->x + window->width + window->right, c.width);
    EXPECT_LE(window->y + window->height + window->bottom, c.height);
    // And it could be no larger when restored and shrunk to its minimum.
    EXPECT_LE(window->min_width + frame_width, c.width);
    EXPECT_LE(window->min_height + frame_height, c.height);
    if (c.screen_has_room) {
      EXPECT_EQ(window->min_width, 1400 * c.scale);
      EXPECT_EQ(window->min_height, 800 * c.scale);
    } else {
      // Everything the screen leaves beside the frame, to within the rounding of a logical
      // pixel or two at the scale.
      EXPECT_GE(window->min_width + frame_width, c.width - 2 * c.scale);
      EXPECT_GE(window->min_height + frame_height, c.height - 2 * c.scale);
    }
  }
}

}  // namespace
}  // namespace korvel::testing
