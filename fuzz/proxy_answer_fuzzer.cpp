// The proxy resolver's answer for one request, turned into libcurl's proxy setting. The input is
// the requested address, then the resolver's candidates, apart by newlines.

#include <cstddef>
#include <cstdint>
#include <string>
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
