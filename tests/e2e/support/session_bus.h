#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace korvel::testing {

// Takes the session bus out of the test's environment for the object's lifetime, so that the
// program runs started meanwhile find none, whatever the machine offers. (An address that leads
// nowhere would not do: the web view's sandbox refuses to start with one.)
class NoSessionBus {
 public:
  NoSessionBus();
  ~NoSessionBus();
  NoSessionBus(const NoSessionBus&) = delete;
  NoSessionBus& operator=(const NoSessionBus&) = delete;

 private:
  std::optional<std::string> saved_address_;
  std::optional<std::string> saved_runtime_dir_;  // GLib looks for "bus" in it
};

// A session bus of the test's own (dbus-daemon), so that the program runs it starts meet there
// and nowhere else. Stopped when the object goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return !address_.empty(); }
  const std::string& address() const { return address_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." for a program run on this bus.
  std::string environment_entry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  pid_t daemon_ = -1;
  int output_ = -1;
  std::string address_;
};

}  // namespace korvel::testing
