#include "platform/gtk/session_end.h"

#include "shell/close_signals.h"

namespace korvel::gtk {
namespace {

constexpr char kSessionManagerName[] = "org.gnome.SessionManager";

// Asked first: without a session manager, GTK's registration would warn at every start.
bool session_manager_on_the_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSessionManagerName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned == TRUE;
}

struct SessionEnd {
  SessionEndActions actions;
  guint inhibit = 0;
};

void on_query_end(GtkApplication* application, gpointer data) {
  auto* end = static_cast<SessionEnd*>(data);
  GtkWindow* window = end->actions.window();
  if (window == nullptr) {
    return;
  }
  if (end->inhibit == 0) {
    end->inhibit = gtk_application_inhibit(application, window, GTK_APPLICATION_INHIBIT_LOGOUT,
                                           kSessionEndInhibitReason);
  }
  end->actions.close();
}

}  // namespace

void close_at_the_end_of_the_session(GtkApplication* application, SessionEndActions actions) {
  if (session_manager_on_the_bus()) {
    g_object_set(application, "register-session", TRUE, nullptr);
  }
  auto* end = new SessionEnd{std::move(actions)};
  g_object_set_data_full(G_OBJECT(application), "korvel-session-end", end,
                         [](gpointer data) { delete static_cast<SessionEnd*>(data); });
  g_signal_connect(application, "query-end", G_CALLBACK(on_query_end), end);
}

}  // namespace korvel::gtk
