#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvel {

// Which way out requests to one address take: the proxy URIs that the desktop's settings name
// for `url`, best first, with "direct://" standing for a direct connection. A lookup may take
// no longer than `limit`. Asked before every request, so a change of the settings applies to
// the next one. May be called from any thread.
using ProxyLookup = std::function<Result<std::vector<std::string>>(
    const std::string& url, std::chrono::milliseconds limit)>;

// The direct connection, as a lookup answers it.
inline constexpr const char* kDirectProxy = "direct://";

// The first of `candidates` that the HTTP client can use, as its proxy setting: "" for a direct
// connection, else the URI (credentials included). A SOCKS 5 proxy resolves the target's name
// itself, as the web view has it do. Fails without naming the candidates, whose credentials
// must never reach a printed line.
Result<std::string> usable_proxy(const std::vector<std::string>& candidates,
                                 const std::string& url);

// A proxy as the HTTP client is given it: the address without user information, and the
// credentials apart, so that no error text of the client's can quote them.
struct ProxyEndpoint {
  std::string address;  // "scheme://host[:port]"; "" for a direct connection
  bool has_credentials = false;
  std::string user;  // percent-decoded
  std::string password;
};

// Splits a proxy setting as usable_proxy() gives it. Tolerates what proxy variables hold in
// practice: an unescaped "@", ":", "/", "?" or "#" in the password, a space in the user name;
// everything before the last "@" is user information. An address that could as well be read
// as one with a path (the standard's reading, up to the first "/", "?" or "#", also finds a
// host) is unusable, as is any host or port that is not well formed. Fails with a fixed text
// that names the host at most, and only when the host is well formed and the port is not.
Result<ProxyEndpoint> proxy_endpoint(const std::string& proxy);

}  // namespace korvel
