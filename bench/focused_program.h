#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "child_process.h"
#include "learner_actions.h"
#include "support/screen_pixels.h"
#include "support/temp_home.h"
#include "window_focus.h"

namespace korvel::bench {

// A program started with a fresh home on a clear display, its page shown and settled for a few
// seconds (entrance animations, first save), its window focused.
struct FocusedProgram {
  explicit FocusedProgram(const std::string& program) : child({program}) {}

  testing::TempHome home;
  Child child;
  WindowFocus focus;
  WindowBounds bounds;
};

Result<std::unique_ptr<FocusedProgram>> start_focused(const std::string& program,
                                                      const testing::ScreenReader& screen);

}  // namespace korvel::bench
