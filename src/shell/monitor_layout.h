#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace korvel {

// A rectangle in logical pixels, as the window system lays out its monitors.
struct LogicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One monitor as the window system describes it.
struct MonitorFacts {
  std::optional<std::string> name;  // the model name; none when the monitor does not tell
  LogicalRect geometry;
  LogicalRect work_area;  // the part not taken by panels
  int scale_factor = 1;
};

// The page's form of a monitor, in device pixels (logical times the scale factor):
// {"name","position":{"x","y"},"size":{"width","height"},"workArea":{"position","size"},
//  "scaleFactor"}.
nlohmann::json monitor_json(const MonitorFacts& monitor);

// The monitor whose area holds the point (`x`, `y`) given in device pixels; none when the point
// lies outside every monitor. The left and top edges belong to a monitor, the right and bottom
// ones to its neighbour.
std::optional<MonitorFacts> monitor_at_device_point(std::span<const MonitorFacts> monitors,
                                                    double x, double y);

}  // namespace korvel
