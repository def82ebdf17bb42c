#include "base/web_origin.h"

#include <algorithm>
#include <cctype>

namespace korvel {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string scheme = lower(address.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  const std::string_view rest = address.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  // The port follows the last colon, unless that colon is inside a bracketed IPv6 host.
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string host = lower(authority.substr(0, has_port ? colon : authority.size()));
  if (host.empty()) {
    return std::nullopt;
  }
  std::string_view port = has_port ? authority.substr(colon + 1) : std::string_view();
  if (port == (scheme == "https" ? "443" : "80")) {
    port = {};
  }
  std::string origin = scheme + "://" + host;
  if (!port.empty()) {
    origin += ':';
    origin += port;
  }
  return origin;
}

}  // namespace korvel
