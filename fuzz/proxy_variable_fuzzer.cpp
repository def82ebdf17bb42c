// A proxy variable of the environment, as the program rewrites it before any library reads it.
// The input is the variable's value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform_client/proxy_lookup.h"
#include "platform_client/proxy_variables.h"

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// User information that every reader parses alike: unreserved bytes, "%XX" and the one ":"
// between user and password.
bool is_strict_userinfo(std::string_view userinfo) {
  bool colon_seen = false;
  for (std::size_t i = 0; i < userinfo.size(); ++i) {
    const char c = userinfo[i];
    if (c == '%') {
      if (i + 2 >= userinfo.size() || !is_hex(userinfo[i + 1]) || !is_hex(userinfo[i + 2])) {
        return false;
      }
      i += 2;
    } else if (c == ':') {
      if (colon_seen) {
        return false;
      }
      colon_seen = true;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~')) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::string value(fuzz::as_text(data, size));
  const std::string rewritten = well_formed_proxy_variable(value);
  KORVEL_FUZZ_CHECK(well_formed_proxy_variable(rewritten) == rewritten,
                    value + " -> " + rewritten + " -> " + well_formed_proxy_variable(rewritten));
  if (value.find('@') == std::string::npos) {
    KORVEL_FUZZ_CHECK(rewritten == value, value + " -> " + rewritten);
    return 0;
  }
  const std::size_t separator = rewritten.find("://");
  KORVEL_FUZZ_CHECK(separator != std::string::npos && separator > 0, value + " -> " + rewritten);
  const std::string_view rest = std::string_view(rewritten).substr(separator + 3);
  const std::size_t at = rest.rfind('@');
  const Result<ProxyEndpoint> endpoint = proxy_endpoint(rewritten);
  if (at == std::string_view::npos) {
    // The credentials were dropped: nothing of the text before the value's last "@" is left.
    KORVEL_FUZZ_CHECK(value.ends_with(rest), value + " -> " + rewritten);
    return 0;
  }
  // Credentials kept: written strictly, and read back as the value's own.
  KORVEL_FUZZ_CHECK(is_strict_userinfo(rest.substr(0, at)), value + " -> " + rewritten);
  KORVEL_FUZZ_CHECK(endpoint.ok() && endpoint->has_credentials, value + " -> " + rewritten);
  const std::string original = rewritten.substr(0, separator + 3) == value.substr(0, separator + 3)
                                   ? value
                                   : "http://" + value;
  const Result<ProxyEndpoint> before = proxy_endpoint(original);
  KORVEL_FUZZ_CHECK(before.ok(), value + " -> " + rewritten);
  KORVEL_FUZZ_CHECK(before->address == endpoint->address && before->user == endpoint->user &&
                        before->password == endpoint->password,
                    value + " -> " + rewritten);
  return 0;
}
