#include "platform/gtk/gtk_signal_watch.h"

#include <glib-unix.h>

namespace korvel::gtk {

GtkSignalWatch::~GtkSignalWatch() {
  for (guint source : sources_) {
    g_source_remove(source);
  }
}

void GtkSignalWatch::watch(int signal_number, std::function<void()> on_signal) {
  sources_.push_back(g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, signal_number,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Kept: removing the last watch of a signal restores its default, and a second signal
        // during the close would then end the process before the page has saved.
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(on_signal)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); }));
}

}  // namespace korvel::gtk
