/*
 * Turns monitor facts from logical into device pixels, both to describe a monitor to the page as
 * JSON and to find the one under a point; each monitor is scaled by its own factor.
 */
#include "shell/monitor_layout.h"

namespace korvel {
namespace {

LogicalRect in_device_pixels(const LogicalRect& rect, int scale) {
  return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

nlohmann::json rect_json(const LogicalRect& rect) {
  return {{"position", {{"x", rect.x}, {"y", rect.y}}},
          {"size", {{"width", rect.width}, {"height", rect.height}}}};
}

}  // namespace

nlohmann::json monitor_json(const MonitorFacts& monitor) {
  nlohmann::json answer = rect_json(in_device_pixels(monitor.geometry, monitor.scale_factor));
  answer["name"] = monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json();
  answer["workArea"] = rect_json(in_device_pixels(monitor.work_area, monitor.scale_factor));
  answer["scaleFactor"] = monitor.scale_factor;
  return answer;
}

std::optional<MonitorFacts> monitor_at_device_point(std::span<const MonitorFacts> monitors,
                                                    double x, double y) {
  for (const MonitorFacts& monitor : monitors) {
    const LogicalRect area = in_device_pixels(monitor.geometry, monitor.scale_factor);
    // At scale 2 a monitor 1000 wide at x 0 holds 0 up to just below 2000; 2000 itself is outside.
    // Where areas overlap, the first in the list wins.
    if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

}  // namespace korvel
