#include "platform_client/proxy_variables.h"

#include <stdlib.h>

#include <string_view>

#include "base/environment.h"
#include "platform_client/proxy_lookup.h"

namespace korvel {
namespace {

// Every byte but the unreserved ones as "%XX": what the standard allows in user information
// without any reader's doubt.
std::string percent_encoded(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// Whether `value` opens with a scheme and "://". Text before a "://" that is no scheme is part
// of a password ("user:pa://ss@host").
bool has_scheme(std::string_view value) {
  const std::size_t separator = value.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return false;
  }
  for (std::size_t i = 0; i < separator; ++i) {
    const char c = value[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool allowed =
        letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!allowed) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string well_formed_proxy_variable(const std::string& value) {
  if (value.find('@') == std::string::npos) {
    return value;
  }
  const std::string address = has_scheme(value) ? value : "http://" + value;
  const std::size_t scheme_end = address.find("://") + 3;
  const Result<ProxyEndpoint> endpoint = proxy_endpoint(address);
  if (!endpoint) {
    return address.substr(0, scheme_end) + address.substr(address.rfind('@') + 1);
  }
  std::string userinfo = percent_encoded(endpoint->user);
  if (!endpoint->password.empty()) {
    userinfo += ':' + percent_encoded(endpoint->password);
  }
  return address.substr(0, scheme_end) + userinfo + '@' + endpoint->address.substr(scheme_end);
}

void well_form_proxy_variables() {
  for (const char* name : kProxyVariables) {
    const std::optional<std::string> value = environment_variable(name);
    if (!value) {
      continue;
    }
    const std::string rewritten = well_formed_proxy_variable(*value);
    if (rewritten != *value) {
      ::setenv(name, rewritten.c_str(), 1);
    }
  }
}

}  // namespace korvel
