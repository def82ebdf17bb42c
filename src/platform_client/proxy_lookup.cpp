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

}  // namespace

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
