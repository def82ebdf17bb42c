#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

namespace korvel {

inline constexpr char kMainWindowLabel[] = "main";

// A window of the shell as the core sees it: something a page script can be handed to.
class ScriptWindow {
 public:
  virtual ~ScriptWindow() = default;

  // Queues `script` to run in the page the window shows now; does not wait for it to run.
  // Fails with the shell's description when the hand-over is refused.
  virtual Status eval_script(std::string_view script) = 0;
};

// Finds the shell's windows by label.
class WindowLookup {
 public:
  virtual ~WindowLookup() = default;

  // Null when no window has this label.
  virtual std::shared_ptr<ScriptWindow> find_window(std::string_view label) = 0;
};

}  // namespace korvel
