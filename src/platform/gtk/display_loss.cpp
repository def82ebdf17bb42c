#include "platform/gtk/display_loss.h"

#include <gdk/gdk.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace korvel::gtk {
namespace {

#ifdef GDK_WINDOWING_X11
std::function<void()>* g_on_lost = nullptr;

// GDK's handler would end the process here; this one returns, and the exit handler decides.
int on_io_error(Display*) {
  return 0;
}

void on_io_error_exit(Display*, void*) {
  static bool seen = false;
  if (!seen && g_on_lost != nullptr) {
    seen = true;
    (*g_on_lost)();
  }
  // Should `on_lost` return, the process ends as GDK would have ended it.
  _exit(1);
}
#endif

}  // namespace

void on_display_lost(std::function<void()> on_lost) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return;
  }
  delete g_on_lost;
  g_on_lost = new std::function<void()>(std::move(on_lost));
  XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_io_error_exit, nullptr);
#else
  (void)on_lost;
#endif
}

}  // namespace korvel::gtk
