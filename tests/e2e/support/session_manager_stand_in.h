#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace korvel::testing {

// The desktop's session manager as its clients see it on the session bus at `bus_address`: it
// registers clients (each at an object of its own) and takes their inhibits, and ends the session
// as a log-out does, asking every client first (QueryEndSession, answered by EndSessionResponse),
// waiting while the program's client holds an inhibit of the log-out (up to a bound), then telling
// every client that the session ends. The program's client is the one registered under
// `application_id`; others (the accessibility bus's launcher) are served alike. Its own thread
// serves the bus.
class SessionManagerStandIn {
 public:
  SessionManagerStandIn(const std::string& bus_address, std::string application_id);
  ~SessionManagerStandIn();
  SessionManagerStandIn(const SessionManagerStandIn&) = delete;
  SessionManagerStandIn& operator=(const SessionManagerStandIn&) = delete;

  // Whether it serves under the session manager's name.
  bool ok() const { return owns_name_; }
  // Whether the program's client has registered within `limit`.
  bool wait_for_client(std::chrono::milliseconds limit);

  // What a log-out saw of the client.
  struct LogOut {
    bool answered = false;   // the client answered the question whether it may end
    bool inhibited = false;  // it held off the log-out while it closed
    bool released = false;   // and let go (its inhibit, or the bus) within the bound
  };
  // Asks every client whether the session may end, waits for the program's answer and then, up
  // to `limit`, for the inhibits it takes to be let go; then tells every client that the session
  // ends.
  LogOut log_out(std::chrono::milliseconds limit);

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* parameters, gpointer self);
  void emit_to_every_client(const char* signal);
  void serve();

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool owns_name_ = false;
  std::thread thread_;

  struct Client {
    std::string application_id;
    std::string path;
    bool answered = false;
    int inhibits_held = 0;
    int inhibits_taken = 0;
    bool gone = false;
  };
  // The program's client, if registered. REQUIRES: mutex_ held.
  const Client* program_client() const;

  const std::string application_id_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Client> clients_;  // by unique name on the bus
  GDBusInterfaceInfo* client_interface_ = nullptr;
};

}  // namespace korvel::testing
