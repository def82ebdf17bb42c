/*
 * Brings a program to a state fit for measuring: display clear, program started, page shown, a
 * pause to settle, then window found and focused. A failure at any step returns early, and
 * destroying the FocusedProgram ends its child.
 */
#include "focused_program.h"

#include <chrono>
#include <thread>

#include "watched_start.h"

namespace korvel::bench {
namespace {

// The program's shown window, given the keyboard focus, and where it lies on the display.
Result<WindowBounds> focus_window_of(const Child& child, WindowFocus& focus) {
  const unsigned long window = focus.window_of(child.pid());
  if (window == 0) {
    return failure("no shown window of the program on the display");
  }
  const WindowBounds bounds = focus.bounds_of(window);
  // A zero width or height counts as a failed reading, so focus is not moved in that case.
  if (bounds.width == 0 || bounds.height == 0) {
    return failure("cannot read where the program's window lies");
  }
  focus.focus(window);
  return bounds;
}

}  // namespace

Result<std::unique_ptr<FocusedProgram>> start_focused(const std::string& program,
                                                      const testing::ScreenReader& screen) {
  // Must come before the start, or something still on the display could be taken for the new
  // program's page.
  if (Status cleared = wait_for_clear_screen(screen); !cleared) {
    return cleared.failure();
  }
  auto started = std::make_unique<FocusedProgram>(program);
  KORVEL_ASSIGN_OR_RETURN(double shown, wait_until_shown(started->child, screen));
  (void)shown;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  KORVEL_ASSIGN_OR_RETURN(started->bounds, focus_window_of(started->child, started->focus));
  return started;
}

}  // namespace korvel::bench
