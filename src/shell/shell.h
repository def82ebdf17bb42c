#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/window.h"

namespace korvel {

enum class WindowEventKind { kResized, kMoved, kFocused, kBlurred, kCloseRequested };

// Called on the main thread for every event of the window.
using WindowEventHandler = std::function<void(WindowEventKind kind)>;
// Called on the main thread with the event's payload as JSON text.
using AppEventHandler = std::function<void(const std::string& payload_json)>;

// A window of the desktop shell. Script hand-over works from any thread; everything else is
// called on the main thread.
class ShellWindow : public ScriptWindow {
 public:
  virtual const std::string& label() const = 0;

  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status set_decorations(bool decorated) = 0;
  virtual Status set_shown_in_taskbar(bool shown) = 0;

  // A handler that sees the close request keeps the window open; it calls close() itself.
  virtual void on_window_event(WindowEventHandler handler) = 0;
  // Application events that the page of this window emits.
  virtual void listen(std::string event, AppEventHandler handler) = 0;
  // Asks the window to close as its close button does: a handler that sees close requests
  // decides when it goes. Every way of ending the program comes through here.
  virtual void request_close() = 0;
  // Closes the window for good; the event loop ends with the last window.
  virtual void close() = 0;
  // Runs `job` on the main loop once `delay` has passed, the loop running meanwhile.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
};

// The desktop shell as the rest of the program sees it.
class Shell : public WindowLookup {
 public:
  // Null when no window has this label.
  virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;

  std::shared_ptr<ScriptWindow> find_window(std::string_view label) override {
    return window(label);
  }
};

}  // namespace korvel
