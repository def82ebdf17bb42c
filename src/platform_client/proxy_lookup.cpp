#include "platform_client/proxy_lookup.h"

#include <array>
#include <string_view>
#include <utility>

namespace korvel {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The proxy schemes of the resolver's answers that libcurl speaks, and how it is told them.
// "socks" is the resolver's word for an unversioned SOCKS proxy; version 5 is what it means.
// A plain "socks5" would have libcurl resolve the target's name locally, which fails for a
// name that only the proxy's side knows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSchemes = {{
    {"http://", "http://"},
    {"https://", "https://"},
    {"socks://", "socks5h://"},
    {"socks5://", "socks5h://"},
    {"socks5h://", "socks5h://"},
    {"socks4a://", "socks4a://"},
    {"socks4://", "socks4://"},
}};

bool is_host_name(std::string_view host) {
  if (host.empty()) {
    return false;
  }
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// "[...]" with an IPv6 address, a zone ("%25eth0") allowed.
bool is_bracketed_address(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
    return false;
  }
  for (const char c : host.substr(1, host.size() - 2)) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == ':' || c == '.' || c == '%';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

bool is_port(std::string_view port) {
  if (port.empty() || port.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// "%XX" decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The host and the port of "host[:port]", the port empty when there is none; nothing when the
// text is no host and port at all.
struct HostAndPort {
  std::string_view host;
  std::string_view port;
  bool host_ok = false;
  bool port_ok = false;
};

HostAndPort split_host_and_port(std::string_view text) {
  HostAndPort split;
  // The port follows the last colon, unless that colon is inside the brackets of an IPv6 host.
  const std::size_t colon = text.rfind(':');
  const std::size_t bracket = text.rfind(']');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  split.host = has_port ? text.substr(0, colon) : text;
  split.port = has_port ? text.substr(colon + 1) : std::string_view();
  split.host_ok = is_host_name(split.host) || is_bracketed_address(split.host);
  split.port_ok = !has_port || is_port(split.port);
  return split;
}

// The part after the last "@", or all of `text` without one.
std::string_view after_userinfo(std::string_view text) {
  const std::size_t at = text.rfind('@');
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

Result<ProxyEndpoint> proxy_endpoint(const std::string& proxy) {
  ProxyEndpoint endpoint;
  if (proxy.empty()) {
    return endpoint;
  }
  constexpr std::string_view kUnusable = "The proxy address cannot be used";
  const std::size_t separator = proxy.find("://");
  if (separator == std::string::npos) {
    return failure(std::string(kUnusable));
  }
  std::string_view rest = std::string_view(proxy).substr(separator + 3);
  // Read as the standard has it, the authority ends at the first "/", "?" or "#". Where that
  // reading also finds a host, the address is either one with a path or one whose password
  // holds such a character: which of the two cannot be told, and either way a guess could
  // send the credentials elsewhere or name a piece of them.
  if (const std::size_t end = rest.find_first_of("/?#");
      end != std::string_view::npos && rest.substr(end) != "/") {
    const HostAndPort strict = split_host_and_port(after_userinfo(rest.substr(0, end)));
    if (strict.host_ok && strict.port_ok) {
      return failure(std::string(kUnusable));
    }
  }
  // Otherwise everything before the last "@" is the user information: an unescaped "@", ":",
  // "/", "?" or "#" in a password, or a space in a user name, is common in proxy variables.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    endpoint.has_credentials = true;
    endpoint.user = percent_decoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) {
      endpoint.password = percent_decoded(userinfo.substr(colon + 1));
    }
    rest.remove_prefix(at + 1);
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  const HostAndPort split = split_host_and_port(rest);
  if (!split.host_ok) {
    // A malformed host may well hold a piece of the credentials: it is not named.
    return failure(std::string(kUnusable));
  }
  if (!split.port_ok) {
    return failure("The address of the proxy " + std::string(split.host) + " cannot be used");
  }
  endpoint.address = proxy.substr(0, separator + 3) + std::string(rest);
  return endpoint;
}

Result<std::string> usable_proxy(const std::vector<std::string>& candidates,
                                 const std::string& url) {
  for (const std::string& candidate : candidates) {
    if (candidate == kDirectProxy) {
      return std::string();
    }
    for (const auto& [scheme, curl_scheme] : kSchemes) {
      if (starts_with(candidate, scheme) && candidate.size() > scheme.size()) {
        return std::string(curl_scheme) + candidate.substr(scheme.size());
      }
    }
  }
  return failure("No usable proxy for " + url);
}

}  // namespace korvel
