#include "config/window_fit.h"

#include <algorithm>

namespace korvel {
namespace {

WindowSize fitted(WindowSize wanted, WindowSize work_area, WindowSize frame) {
  // A monitor that reports no work area (some do while they are being set up) limits nothing.
  if (work_area.width <= 0 || work_area.height <= 0) {
    return wanted;
  }
  const auto fit = [](int wanted_side, int area_side, int frame_side) {
    return std::max(1, std::min(wanted_side, area_side - std::max(0, frame_side)));
  };
  return {fit(wanted.width, work_area.width, frame.width),
          fit(wanted.height, work_area.height, frame.height)};
}

}  // namespace

WindowSize fitted_minimum_size(const WindowConfig& config, WindowSize work_area, WindowSize frame) {
  return fitted({config.min_width, config.min_height}, work_area, frame);
}

WindowSize fitted_default_size(const WindowConfig& config, WindowSize work_area, WindowSize frame) {
  return fitted({config.width, config.height}, work_area, frame);
}

}  // namespace korvel
