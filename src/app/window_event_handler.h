#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/device_info.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace korvel {

inline constexpr char kWindowFocusedScript[] =
    "window.dispatchEvent(new Event('zarnWindowFocused'));";
inline constexpr char kWindowBlurredScript[] =
    "window.dispatchEvent(new Event('zarnWindowBlurred'));";
inline constexpr char kWindowClosingScript[] =
    "window.dispatchEvent(new Event('zarnWindowClosing'));";

// How long the page has to save its last session once the window is asked to close.
inline constexpr std::chrono::milliseconds kCloseGrace{500};

// What the main window's event handler keeps for the whole run.
struct WindowEventHandlerState {
  std::weak_ptr<ShellWindow> window;  // weak: the window owns its handler
  std::optional<DeviceInfo> device;
  std::string platform_origin;
  SharedTracking tracking;
  RunningFlag running;
};

// Turns the main window's events into page events and tracking state: focus and blur update
// both flags and tell the page; resize and move bring the device script back; a close request
// tells the page, lets the loop run for half a second so the page's final save gets through,
// then clears `running` and closes the window.
WindowEventHandler make_window_event_handler(WindowEventHandlerState state);

}  // namespace korvel
