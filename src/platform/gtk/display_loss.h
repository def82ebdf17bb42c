#pragma once

#include <functional>

namespace korvel::gtk {

// Takes over from GDK when the connection to the X display breaks (the X server ended: an X11
// log-out, a crash), which GDK would answer by ending the process at once with status 1 and the
// page's last session unsaved. Instead `on_lost` runs once, as a job of the main loop, which goes
// on with the display gone: every later request to the display does nothing, and the web view's
// page process, which draws nothing on the display itself, still answers. `on_lost` is meant to
// start the close path and to make sure the process ends.
// REQUIRES: main thread, GTK initialised. Does nothing on a display server other than X11.
void on_display_lost(std::function<void()> on_lost);

}  // namespace korvel::gtk
