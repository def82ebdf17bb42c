#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace korvel::gtk {

// What the end of the desktop session asks of the program.
struct SessionEndActions {
  // The window the session's end is held for; null once it has gone.
  std::function<GtkWindow*()> window;
  // Starts the window's close path.
  std::function<void()> close;
};

// Registers `application` with the desktop's session manager when one is on the session bus
// (GtkApplication speaks its client protocol), so that a log-out asks the program before the
// session's processes are signalled. At `query-end` the program holds off the log-out with an
// inhibit, kept until the process ends and the bus lets it go, and starts its close path: the page
// makes its closing save while the session waits.
// REQUIRES: before `application` is registered; main thread.
void close_at_the_end_of_the_session(GtkApplication* application, SessionEndActions actions);

}  // namespace korvel::gtk
