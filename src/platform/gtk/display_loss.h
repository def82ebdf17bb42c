#pragma once

#include <functional>

namespace korvel::gtk {

// Takes over from GDK when the connection to the X display breaks (the X server ended: an X11
// log-out, a crash), which GDK would answer by ending the process at once with status 1 and not
// a word. `on_lost` runs instead, once, on the main thread, from inside the call that found the
// connection broken. Nothing of GTK may be used from then on (its answers from the display would
// be garbage), and the page's process, which draws on the same display, goes with it: `on_lost`
// is meant to say so, wait for the record's writes and end the process.
// REQUIRES: main thread, GTK initialised. Does nothing on a display server other than X11.
void on_display_lost(std::function<void()> on_lost);

}  // namespace korvel::gtk
