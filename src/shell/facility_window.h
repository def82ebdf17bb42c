#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/monitor_layout.h"

namespace korvel {

// A window as the shell's built-in facilities see it: the facts the page may ask for, in the
// window system's logical pixels, and the few actions granted to it. The built-in facilities
// turn these into the page's answers; a back end only reads its toolkit. Main thread.
class FacilityWindow {
 public:
  virtual ~FacilityWindow() = default;

  virtual const std::string& label() const = 0;
  virtual bool is_closed() const = 0;

  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual std::string title() const = 0;
  virtual int scale_factor() const = 0;
  // The window's content area: its size, and its origin on the screen.
  virtual LogicalRect inner_rect() const = 0;
  // The frame that the window manager draws around the window, included.
  virtual LogicalRect outer_rect() const = 0;
  // Where the web view lies inside the window.
  virtual LogicalRect view_rect() const = 0;
  virtual bool prefers_dark_theme() const = 0;
  // The web engine's version as "major.minor.micro".
  virtual std::string engine_version() const = 0;

  // The monitor that shows the largest part of the window; none while it is not on screen.
  virtual std::optional<MonitorFacts> current_monitor() const = 0;
  // The monitor the user marked as primary; none when none is marked.
  virtual std::optional<MonitorFacts> primary_monitor() const = 0;
  // Every monitor, in the window system's order.
  virtual std::vector<MonitorFacts> monitors() const = 0;

  virtual void toggle_maximize() = 0;
  // Does nothing where the developer tools are off (release builds).
  virtual void toggle_devtools() = 0;

  // The page's own event listeners and the events its page emits.
  virtual std::int64_t listen_from_page(std::string event, std::int64_t handler) = 0;
  virtual void unlisten_from_page(std::int64_t listener_id) = 0;
  virtual void deliver_app_event(const std::string& event, const std::string& payload_json) = 0;
};

}  // namespace korvel
