#include "support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/virtual_display.h"

namespace korvel::testing {
namespace {

std::optional<std::string> take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::optional<std::string> saved = value ? std::optional<std::string>(value) : std::nullopt;
  ::unsetenv(name);
  return saved;
}

void restore_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  }
}

}  // namespace

NoSessionBus::NoSessionBus() : saved_address_(take_variable("DBUS_SESSION_BUS_ADDRESS")) {
  // Only a runtime folder with a bus in it goes; one without (a Wayland test session's) stays,
  // for GTK needs it to find the compositor.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir != nullptr &&
      std::filesystem::exists(std::filesystem::path(runtime_dir) / "bus")) {
    saved_runtime_dir_ = take_variable("XDG_RUNTIME_DIR");
  }
}

NoSessionBus::~NoSessionBus() {
  restore_variable("DBUS_SESSION_BUS_ADDRESS", saved_address_);
  restore_variable("XDG_RUNTIME_DIR", saved_runtime_dir_);
}

PrivateSessionBus::PrivateSessionBus() {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    return;
  }
  // The daemon prints the address it listens on as its first line.
  daemon_ = spawn_process({"dbus-daemon", "--session", "--nofork", "--print-address"}, output[1]);
  ::close(output[1]);
  std::string address;
  pollfd ready{output[0], POLLIN, 0};
  char c;
  while (::poll(&ready, 1, 10000) > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') {
    address += c;
  }
  // Kept open: a daemon writing to a closed pipe later would be stopped by it.
  output_ = output[0];
  if (daemon_ > 0 && address.starts_with("unix:")) {
    address_ = address;
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  stop_process(daemon_);
  if (output_ >= 0) {
    ::close(output_);
  }
}

}  // namespace korvel::testing
