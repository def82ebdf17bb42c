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

}  // namespace

Result<ProxyEndpoint> proxy_endpoint(const std::string& proxy) {
  ProxyEndpoint endpoint;
  if (proxy.empty()) {
    return endpoint;
  }
  const std::size_t separator = proxy.find("://");
  if (separator == std::string::npos) {
    return failure("The proxy address cannot be used");
  }
  std::string_view rest = std::string_view(proxy).substr(separator + 3);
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
  // The port follows the last colon, unless that colon is inside the brackets of an IPv6 host.
  const std::size_t colon = rest.rfind(':');
  const std::size_t bracket = rest.rfind(']');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string_view host = has_port ? rest.substr(0, colon) : rest;
  const bool host_ok = is_host_name(host) || is_bracketed_address(host);
  if (!host_ok) {
    // A malformed host may well hold a piece of the credentials: it is not named.
    return failure("The proxy address cannot be used");
  }
  if (has_port && !is_port(rest.substr(colon + 1))) {
    return failure("The address of the proxy " + std::string(host) + " cannot be used");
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
