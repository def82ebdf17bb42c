#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform_client/proxy_lookup.h"

namespace korvel {

// Time limits of one request, so that a server that hangs cannot hold its caller for ever, and
// the most of an answer that is read, so that one that never ends cannot fill the memory. The
// proxy lookup's time counts towards both limits.
struct HttpSettings {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{30000};
  std::size_t max_body_bytes = 64 * 1024;
  std::size_t max_header_bytes = 64 * 1024;
  // Asked for the way out before each request; without one every request goes direct. The
  // client reads no proxy variables of its own.
  ProxyLookup proxy = nullptr;
  // Called once, on the calling thread, when the whole request has been handed to the
  // connection: from then on the server may have it, whatever becomes of the answer.
  std::function<void()> on_request_sent = nullptr;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// What came back once the server's status line had arrived.
struct HttpResponse {
  long status = 0;
  // At most HttpSettings::max_body_bytes: of a longer body only its start is kept, and the rest
  // is dropped with the connection.
  std::string body;
  // False when the transfer broke off after the status; `body` is then partial and `error`
  // holds the client's text.
  bool body_complete = true;
  std::string error;

  // The body as read (only its start when truncated), or the client's error text when it broke
  // off.
  Result<std::string> full_body() const {
    if (!body_complete) {
      return failure(error);
    }
    return body;
  }
};

// POSTs `body` to `url` on a connection of its own, through the proxy that the settings' lookup
// names. The headers go out exactly in the given order; the client adds only Host, Accept and
// Content-Length by itself (and, to a plain HTTP proxy, the proxy's own headers, which the
// proxy does not pass on). An HTTPS address is reached through a CONNECT tunnel that carries
// none of the given headers. Fails with the client's error text when no status arrived (proxy
// lookup, name resolution, connection, proxy refusal, TLS, time limit, bad URL) or the
// response headers exceed their limit. No error text contains the proxy's credentials.
Result<HttpResponse> http_post(const std::string& url, const std::vector<HttpHeader>& headers,
                               const std::string& body, const HttpSettings& settings = {});

}  // namespace korvel
