#pragma once

#include <gtk/gtk.h>

namespace korvel::gtk {

// Gives `window` the program's built-in default icon (32 x 32 RGBA). Main thread.
void set_window_icon(GtkWindow* window);

}  // namespace korvel::gtk
