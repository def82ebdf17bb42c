/*
 * Claims the session manager's name on a bus, answers its clients' calls and sends them the
 * signals of a log-out. The constructor sets everything up under a private main context and then
 * starts a thread that runs its loop, so the GDBus callbacks run there while the test waits in
 * wait_for_client() or log_out(). Both sides meet in `clients_` under `mutex_`: the callbacks
 * change it and notify `changed_`, and the waiting calls check their condition again.
 */
#include "support/session_manager_stand_in.h"

#include <vector>

namespace korvel::testing {
namespace {

constexpr char kName[] = "org.gnome.SessionManager";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr char kClientInterface[] = "org.gnome.SessionManager.ClientPrivate";

// The constructor takes the interfaces by position: 0 for the manager's object, 1 for the clients'
// objects. GDBus checks incoming calls against this description, which is why on_method unpacks
// arguments without checking their types.
constexpr char kInterfaces[] = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited">
      <arg type="u" direction="in"/><arg type="b" direction="out"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" direction="in"/><arg type="s" direction="in"/>
    </method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
    <signal name="Stop"/>
  </interface>
</node>)";

}  // namespace

SessionManagerStandIn::SessionManagerStandIn(const std::string& bus_address,
                                             std::string application_id)
    : application_id_(std::move(application_id)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // GDBus delivers calls and signals to the context that was the thread's default at registration,
  // so this push routes both callbacks to the loop in serve().
  g_main_context_push_thread_default(context_);
  bus_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus_ != nullptr) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
    // Registered before the name is requested, so that a client that sees the name owned also
    // finds the object.
    g_dbus_connection_register_object(bus_, kManagerPath, node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    // The node owns its interfaces; this reference keeps the clients' one alive after the node is
    // released.
    client_interface_ = g_dbus_interface_info_ref(node->interfaces[1]);
    g_dbus_node_info_unref(node);
    // Tells when a client drops off the bus, which may happen without an Uninhibit.
    g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, this,
                                       nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      // If another connection has the name, the reply is a different code and ok() stays false, as
      // it does when the call fails.
      owns_name_ = result == 1;  // the primary owner
      g_variant_unref(reply);
    }
  }
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] { serve(); });
}

SessionManagerStandIn::~SessionManagerStandIn() {
  // The loop's thread ends first, because its callbacks use the connection, the interface and this
  // object.
  g_main_loop_quit(loop_);
  thread_.join();
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  if (client_interface_ != nullptr) {
    g_dbus_interface_info_unref(client_interface_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// A client that left is still found, since entries are marked gone and not erased. The pointer
// leads into `clients_`, so use it only while the lock is held.
const SessionManagerStandIn::Client* SessionManagerStandIn::program_client() const {
  for (const auto& [name, client] : clients_) {
    if (client.application_id == application_id_) {
      return &client;
    }
  }
  return nullptr;
}

void SessionManagerStandIn::serve() {
  // RegisterClient registers further objects from this thread, and their calls reach this loop
  // only because context_ is the default here too.
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

bool SessionManagerStandIn::wait_for_client(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return program_client() != nullptr; });
}

void SessionManagerStandIn::emit_to_every_client(const char* signal) {
  std::vector<std::string> paths;
  {
    // Only the copying is done under the lock, so callbacks can go on while the signals are sent
    // and flushed.
    std::lock_guard lock(mutex_);
    for (const auto& [name, client] : clients_) {
      paths.push_back(client.path);
    }
  }
  for (const std::string& path : paths) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), kClientInterface, signal,
                                  g_variant_new("(u)", 0u), nullptr);
  }
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

SessionManagerStandIn::LogOut SessionManagerStandIn::log_out(std::chrono::milliseconds limit) {
  LogOut seen;
  // One deadline bounds both waits: with a limit of 5 s and an answer after 2 s, 3 s are left for
  // the release.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  emit_to_every_client("QueryEndSession");
  {
    std::unique_lock lock(mutex_);
    seen.answered = changed_.wait_until(lock, deadline, [this] {
      const Client* program = program_client();
      return program != nullptr && program->answered;
    });
    const Client* program = program_client();
    // The taken count never falls, so an inhibit already let go by now still counts, though the
    // held count would be back at 0.
    seen.inhibited = program != nullptr && program->inhibits_taken > 0;
    // As a session manager does: the log-out waits while the client holds it off.
    seen.released = changed_.wait_until(lock, deadline, [this] {
      // Also true for a client that took no inhibit or has left the bus. With the deadline already
      // past, the condition is still checked once.
      const Client* program = program_client();
      return program == nullptr || program->gone || program->inhibits_held == 0;
    });
  }
  emit_to_every_client("EndSession");
  return seen;
}

// Serves the manager's object and every client's object, telling calls apart by method name alone.
// A method without a branch below, such as UnregisterClient, just gets an empty reply.
void SessionManagerStandIn::on_method(GDBusConnection* bus, const gchar* sender, const gchar*,
                                      const gchar*, const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SessionManagerStandIn*>(data);
  const std::string name(method);
  GVariant* reply = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    // A sender's first call creates its entry. The key is its unique bus name, so calls on either
    // object reach the same entry.
    Client& client = self->clients_[sender];
    if (name == "RegisterClient") {
      const gchar* application_id = nullptr;
      g_variant_get(parameters, "(&ss)", &application_id, nullptr);
      client.application_id = application_id;
      // The caller's entry is already in the map, so the first caller sees a size of 1 and gets
      // Client1.
      client.path = "/org/gnome/SessionManager/Client" + std::to_string(self->clients_.size());
      static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, client.path.c_str(), self->client_interface_, &vtable,
                                        self, nullptr, nullptr);
      reply = g_variant_new("(o)", client.path.c_str());
    } else if (name == "Inhibit") {
      ++client.inhibits_held;
      // The running count serves as the cookie, while Uninhibit goes by the held count: two
      // Inhibits and one Uninhibit leave 2 taken and 1 held.
      reply = g_variant_new("(u)", static_cast<guint32>(++client.inhibits_taken));
    } else if (name == "Uninhibit") {
      client.inhibits_held = client.inhibits_held > 0 ? client.inhibits_held - 1 : 0;
    } else if (name == "IsInhibited") {
      reply = g_variant_new("(b)", client.inhibits_held > 0);
    } else if (name == "EndSessionResponse") {
      client.answered = true;
    }
  }
  self->changed_.notify_all();
  // A null reply is sent as an empty one, so methods without results are answered too and no
  // caller is left waiting.
  g_dbus_method_invocation_return_value(invocation, reply);
}

void SessionManagerStandIn::on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*,
                                                  const gchar*, const gchar*, GVariant* parameters,
                                                  gpointer data) {
  auto* self = static_cast<SessionManagerStandIn*>(data);
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  {
    std::lock_guard lock(self->mutex_);
    const auto client = self->clients_.find(name);
    // An empty new owner means the name has left the bus. Looking it up with find keeps names that
    // never called here from gaining an entry.
    if (client != self->clients_.end() && *new_owner == '\0') {
      client->second.gone = true;
    }
  }
  self->changed_.notify_all();
}

}  // namespace korvel::testing
