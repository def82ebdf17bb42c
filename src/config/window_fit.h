#pragma once

#include "config/app_config.h"

// The window's sizes on the screen it is on: the configuration's, but never more than fits.
namespace korvel {

// Logical pixels, as the window system's work area and size hints are given.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The smallest the window may be made on a monitor with `work_area` free of panels, where the
// window manager's frame around the window's own area takes `frame`: the configuration's
// minimum, or all the work area leaves, whichever is smaller. A laptop's 1366 x 768 screen, or a
// large one at twice the scale, cannot otherwise show the whole window.
WindowSize fitted_minimum_size(const WindowConfig& config, WindowSize work_area, WindowSize frame);

// The size the window takes when it is restored from maximised, fitted the same way.
WindowSize fitted_default_size(const WindowConfig& config, WindowSize work_area, WindowSize frame);

}  // namespace korvel
