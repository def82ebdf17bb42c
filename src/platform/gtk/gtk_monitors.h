#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/monitor_layout.h"

namespace korvel::gtk {

// Every monitor of `display`, in the window system's order.
std::vector<MonitorFacts> display_monitors(GdkDisplay* display);

// The monitor that shows the largest part of `window`; none while it is not on screen.
std::optional<MonitorFacts> monitor_of_window(GtkWidget* window);

// The monitor the user has marked as primary; none when no monitor is marked.
std::optional<MonitorFacts> primary_monitor(GdkDisplay* display);

}  // namespace korvel::gtk
