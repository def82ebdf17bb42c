#include "platform/gtk/set_window_icon.h"

#include "shell/window_icon.h"

namespace korvel::gtk {

void set_window_icon(GtkWindow* window) {
  // The pixels are static data, so the pixbuf borrows them and needs no release function.
  const auto pixels = window_icon_rgba();
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                               kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);  // holds its own reference
  g_object_unref(icon);
}

}  // namespace korvel::gtk
