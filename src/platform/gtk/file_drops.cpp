/*
 * Filters three GTK drag signals on the web view by where the drag began. Drags from another
 * program are refused at each stage, while those from a widget of this process pass on to the
 * view.
 */
#include "platform/gtk/file_drops.h"

namespace korvel::gtk {
namespace {

// GTK knows the source widget only for drags begun in this process, so null means an outside
// source.
bool from_another_program(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

// These handlers run before the web view's own, and returning TRUE keeps the drag from it.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_another_program(context)) {
    return FALSE;
  }
  // An action of 0 tells the source that no drop is possible here.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_another_program(context)) {
    return FALSE;
  }
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData*, guint, guint, gpointer) {
  if (from_another_program(context)) {
    // This signal has no return value to end it with, so the emission is stopped by name.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
  }
}

}  // namespace

void take_file_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace korvel::gtk
