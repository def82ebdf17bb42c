#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::testing {

// The environment variable that makes an end-to-end run use a Wayland session: "wayland". Set by
// the build for the Wayland runs of the tests; without it they run on X11.
inline constexpr char kDisplayServerVariable[] = "KORVEL_E2E_DISPLAY_SERVER";

// The compositor's output, in the top left corner of the X screen: a little larger than the
// program's minimum window size, and few pixels, since every frame is composited in software.
inline constexpr int kWaylandOutputWidth = 1440;
inline constexpr int kWaylandOutputHeight = 900;

// Whether this test process runs its programs in a Wayland session (the compositor below).
bool running_on_wayland();

// A Wayland compositor of the test's own: weston with its X11 back end, as one window on
// the current X display (the test's Xvfb), from its top left corner. Unlike weston's headless back
// end it has a real seat: pointer and key input sent to the X display (xdotool) reaches the Wayland
// clients, and a client that maps a window takes the keyboard focus, as on a desktop. While the
// object lives, XDG_RUNTIME_DIR is a private folder holding its socket (and no session bus),
// WAYLAND_DISPLAY names the socket and GDK_BACKEND=wayland keeps GTK, in the test and in the
// programs it starts, off X11.
class WaylandCompositor {
 public:
  // Whether weston is installed (on PATH).
  static bool installed();

  WaylandCompositor();  // REQUIRES: DISPLAY names the X server to run in
  ~WaylandCompositor();
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  bool ok() const { return ok_; }
  // "weston 10.0.1, X11 back end on :N, 1920x1200" for the test's output.
  const std::string& description() const { return description_; }

 private:
  std::filesystem::path runtime_dir_;
  std::optional<std::string> saved_runtime_dir_;
  pid_t process_ = -1;
  bool ok_ = false;
  std::string description_;
};

// Another Wayland client with a window of its own (weston's demo "weston-flower"): mapped, it
// takes the keyboard focus from the program's window; gone, the compositor hands the focus back.
class OtherWaylandWindow {
 public:
  OtherWaylandWindow();
  ~OtherWaylandWindow();
  OtherWaylandWindow(const OtherWaylandWindow&) = delete;
  OtherWaylandWindow& operator=(const OtherWaylandWindow&) = delete;

  bool ok() const { return process_ > 0; }
  // Ends the client, which closes its window.
  void close();

 private:
  pid_t process_ = -1;
};

}  // namespace korvel::testing
