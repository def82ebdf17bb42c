#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace korvel::testing {

// One request as it reached the proxy.
struct ProxiedRequest {
  RecordedRequest request;  // target: the absolute URL, or "host:port" for CONNECT
  // The first bytes the client sent through a CONNECT tunnel (up to 16).
  std::string tunnel_start;
};

// A small HTTP proxy on 127.0.0.1 and a free port, one connection at a time on a thread of its
// own. It logs every request and CONNECT, and forwards them as a proxy does: a plain request
// goes on in origin form without the proxy's own headers (Proxy-Connection,
// Proxy-Authorization), and a CONNECT becomes a tunnel. It reaches only the names of its host
// table, so a name there stands for a server that only the proxy's side can reach.
class LoopbackProxy {
 public:
  // `hosts`: name -> IPv4 address it stands for.
  explicit LoopbackProxy(std::map<std::string, std::string> hosts = {
                             {"platform.korvel.test", "127.0.0.1"}});
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // Answers every request and CONNECT with "403 Forbidden", as a proxy that filters the address.
  void refuse();
  // Answers "407 Proxy Authentication Required" unless Proxy-Authorization is exactly `value`.
  void require_authorization(std::string value);

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:{port}"
  std::vector<ProxiedRequest> requests() const;

 private:
  void serve();
  void serve_connection(int client);
  // Sends the request on in origin form and relays the answer until the server closes.
  void forward(int client, const RecordedRequest& request, const std::string& rest);
  // Answers the CONNECT logged at `index` and relays the tunnel.
  void tunnel(int client, const std::string& authority, std::size_t index);
  // Passes bytes both ways until either side closes; logs the client's first bytes with the
  // request at `index` as they arrive.
  void relay(int client, int server, std::optional<std::size_t> index);
  // A connection to `authority` ("host:port") through the host table; -1 when unknown.
  int connect_to(const std::string& authority) const;
  bool wait_readable(int fd) const;

  std::map<std::string, std::string> hosts_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  bool refusing_ = false;
  std::string required_authorization_;
  std::vector<ProxiedRequest> requests_;

  std::thread thread_;
};

}  // namespace korvel::testing
