#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace korvel::testing {

// A port on 127.0.0.1 that stands for a server that is never any use.
//
// kStalls: every connection is accepted and held open, and nothing is ever read or sent, so a
// client sees its request go out and then waits for an answer that never comes, as behind a
// captive portal or a proxy that hangs.
// kRefuses: a port bound but not listening: every connection is refused at once, as offline.
class SilentServer {
 public:
  enum class Kind { kStalls, kRefuses };

  explicit SilentServer(Kind kind);
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Connections accepted so far; always 0 for kRefuses.
  int connections() const { return accepted_.load(); }

 private:
  void hold_connections();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // only the holding thread touches it until it has been joined
  std::thread holder_;
};

}  // namespace korvel::testing
