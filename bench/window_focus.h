#pragma once

#include <sys/types.h>

#include "learner_actions.h"

struct _XDisplay;

namespace korvel::bench {

// Moves the keyboard focus of the X display to a program's window and away from it, as a user
// does by clicking into another window. Without a window manager nothing else moves it.
class WindowFocus {
 public:
  WindowFocus();  // the display in DISPLAY
  ~WindowFocus();
  WindowFocus(const WindowFocus&) = delete;
  WindowFocus& operator=(const WindowFocus&) = delete;

  bool ok() const { return display_ != nullptr; }

  // The shown top-level window of process `pid`, found by its _NET_WM_PID; 0 when none is.
  unsigned long window_of(pid_t pid) const;
  // Where `window` shows on the display; all zero when it cannot be read.
  WindowBounds bounds_of(unsigned long window) const;
  void focus(unsigned long window);
  // No window has the focus afterwards.
  void unfocus();

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace korvel::bench
