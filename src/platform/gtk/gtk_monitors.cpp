/*
 * Turns GDK's monitor objects into plain MonitorFacts values. The three lookups differ only in how
 * they find a monitor; facts_of does the reading for all of them.
 */
#include "platform/gtk/gtk_monitors.h"

namespace korvel::gtk {
namespace {

LogicalRect rect_of(const GdkRectangle& rectangle) {
  return {rectangle.x, rectangle.y, rectangle.width, rectangle.height};
}

// Copies everything out, so the result stays usable after the monitor is unplugged. Sizes are in
// application pixels: a 3840x2160 panel at scale factor 2 reports 1920x1080.
MonitorFacts facts_of(GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const char* model = gdk_monitor_get_model(monitor);
  // GDK may not know the model, and building a string from null is undefined, hence the check.
  return MonitorFacts{
      .name = model ? std::optional<std::string>(model) : std::nullopt,
      .geometry = rect_of(geometry),
      .work_area = rect_of(work_area),
      .scale_factor = gdk_monitor_get_scale_factor(monitor),
  };
}

}  // namespace

std::vector<MonitorFacts> display_monitors(GdkDisplay* display) {
  std::vector<MonitorFacts> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    // An index without a monitor is skipped, so the list can be shorter than count.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      monitors.push_back(facts_of(monitor));
    }
  }
  return monitors;
}

std::optional<MonitorFacts> monitor_of_window(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // A widget has no GdkWindow until it is realized.
  if (gdk_window == nullptr) {
    return std::nullopt;
  }
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(window), gdk_window);
  return monitor ? std::optional(facts_of(monitor)) : std::nullopt;
}

std::optional<MonitorFacts> primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor ? std::optional(facts_of(monitor)) : std::nullopt;
}

}  // namespace korvel::gtk
