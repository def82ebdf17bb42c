// The proxy resolver's answer for one request, turned into libcurl's proxy setting and that
// setting into the address and credentials libcurl is given apart. The input is the requested
// address, then the resolver's candidates, apart by newlines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform_client/proxy_lookup.h"

namespace {

// The text from the scheme's "://" on: what the setting keeps of a candidate unchanged.
std::string_view after_scheme(std::string_view uri) {
  const std::size_t separator = uri.find("://");
  return separator == std::string_view::npos ? std::string_view() : uri.substr(separator);
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._:[]%").find(c) != std::string_view::npos;
}

bool is_host_text(std::string_view text) {
  for (const char c : text) {
    if (!is_host_character(c)) {
      return false;
    }
  }
  return true;
}

// What the client is given of a proxy setting: the address names the host and port alone, the
// credentials go apart, and a failure names nothing but the host, which follows the last "@"
// (everything before it is user information, and so perhaps a password).
void check_endpoint(const std::string& setting) {
  using namespace korvel;
  const Result<ProxyEndpoint> endpoint = proxy_endpoint(setting);
  if (setting.empty()) {
    KORVEL_FUZZ_CHECK(endpoint.ok() && endpoint->address.empty() && !endpoint->has_credentials,
                      "a direct connection became a proxy");
    return;
  }
  const std::size_t separator = setting.find("://");
  KORVEL_FUZZ_CHECK(separator != std::string::npos, "a setting without a scheme: " + setting);
  const std::string_view rest = std::string_view(setting).substr(separator + 3);
  const std::size_t at = rest.rfind('@');
  std::string_view host_and_port = at == std::string_view::npos ? rest : rest.substr(at + 1);
  if (host_and_port.ends_with('/')) {
    host_and_port.remove_suffix(1);
  }
  if (!endpoint) {
    const std::string& error = endpoint.error();
    if (error == "The proxy address cannot be used") {
      return;
    }
    constexpr std::string_view kHead = "The address of the proxy ";
    constexpr std::string_view kTail = " cannot be used";
    KORVEL_FUZZ_CHECK(error.starts_with(kHead) && error.ends_with(kTail) &&
                          error.size() > kHead.size() + kTail.size(),
                      error);
    const std::string_view host =
        std::string_view(error).substr(kHead.size(), error.size() - kHead.size() - kTail.size());
    // Named only with a port that is wrong after it: the host itself was well formed.
    KORVEL_FUZZ_CHECK(host_and_port.starts_with(std::string(host) + ":") && is_host_text(host),
                      error + " from " + setting);
    return;
  }
  KORVEL_FUZZ_CHECK(
      endpoint->address == setting.substr(0, separator + 3) + std::string(host_and_port),
      endpoint->address + " from " + setting);
  KORVEL_FUZZ_CHECK(endpoint->address.find('@') == std::string::npos, setting);
  KORVEL_FUZZ_CHECK(!host_and_port.empty() && is_host_text(host_and_port),
                    endpoint->address + " from " + setting);
  KORVEL_FUZZ_CHECK(endpoint->has_credentials == (at != std::string_view::npos), setting);
  if (!endpoint->has_credentials) {
    KORVEL_FUZZ_CHECK(endpoint->user.empty() && endpoint->password.empty(), setting);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  std::vector<std::string> parts = fuzz::split(fuzz::as_text(data, size), '\n');
  const std::string url = parts.front();
  const std::vector<std::string> candidates(parts.begin() + 1, parts.end());

  const Result<std::string> proxy = usable_proxy(candidates, url);
  if (!proxy) {
    // The failure names the request, never a candidate and so never a proxy's credentials.
    KORVEL_FUZZ_CHECK(proxy.error() == "No usable proxy for " + url, proxy.error());
    for (const std::string& candidate : candidates) {
      KORVEL_FUZZ_CHECK(!usable_proxy({candidate}, url).ok(), candidate);
    }
    return 0;
  }
  // Every candidate's own setting, not only the chosen one, is split as the client would.
  for (const std::string& candidate : candidates) {
    if (const Result<std::string> alone = usable_proxy({candidate}, url)) {
      check_endpoint(*alone);
    }
  }
  // The setting comes from the first candidate the client can use alone; none before it is.
  std::size_t chosen = 0;
  while (chosen < candidates.size() && !usable_proxy({candidates[chosen]}, url).ok()) {
    ++chosen;
  }
  KORVEL_FUZZ_CHECK(chosen < candidates.size(), "a setting from no candidate: " + *proxy);
  const std::string& candidate = candidates[chosen];
  KORVEL_FUZZ_CHECK(*usable_proxy({candidate}, url) == *proxy, candidate + " -> " + *proxy);
  if (candidate == kDirectProxy) {
    KORVEL_FUZZ_CHECK(proxy->empty(), *proxy);
    return 0;
  }
  // A proxy: its scheme perhaps spelled as libcurl spells it, the rest (host, port and
  // credentials) handed over as the resolver gave it, never a proxy made of nothing.
  KORVEL_FUZZ_CHECK(!proxy->empty() && after_scheme(*proxy) == after_scheme(candidate) &&
                        after_scheme(*proxy).size() > 3,
                    candidate + " -> " + *proxy);
  return 0;
}
