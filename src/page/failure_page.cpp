/*
 * Tells whether an address belongs to the platform and builds the address of the page shown when a
 * load fails. For the first, both addresses are reduced to a normalised origin and compared field
 * by field; an address that yields no origin never matches. For the second, the failed address is
 * cut at its query or fragment and both parts are percent-encoded into the new address.
 */
#include "page/failure_page.h"

#include <algorithm>
#include <cctype>

#include "config/app_config.h"

namespace korvel {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // "" for the scheme's default
};

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The origin of an absolute "http(s)://" address; nothing for any other scheme or shape.
// Credentials ("user@") are not expected in platform addresses and make no origin here.
std::optional<Origin> origin_of(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) {
    return std::nullopt;
  }
  Origin origin{lower(address.substr(0, scheme_end)), {}, {}};
  if (origin.scheme != "http" && origin.scheme != "https") {
    return std::nullopt;
  }
  const std::string_view rest = address.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#", or with the text when there is none.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  // The port follows the last colon, unless that colon is inside a bracketed IPv6 host.
  const std::size_t colon = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  // In "[::1]:8080" the last colon follows the bracket and starts a port; in "[::1]" it is part of
  // the host.
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  origin.host = lower(authority.substr(0, has_port ? colon : authority.size()));
  origin.port = has_port ? std::string(authority.substr(colon + 1)) : "";
  const std::string_view default_port = origin.scheme == "https" ? "443" : "80";
  if (origin.port == default_port) {
    origin.port.clear();
  }
  return origin;
}

std::string_view reason_word(LoadFailureReason reason) {
  switch (reason) {
    case LoadFailureReason::kOffline:
      return "offline";
    case LoadFailureReason::kNameNotFound:
      return "name";
    case LoadFailureReason::kRefused:
      return "refused";
    case LoadFailureReason::kTimedOut:
      return "timeout";
    case LoadFailureReason::kTls:
      return "tls";
    case LoadFailureReason::kOther:
      break;
  }
  return "other";
}

// Every byte but the unreserved characters of RFC 3986 as "%XX".
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // The byte must be unsigned: a negative char is not valid for isalnum() and would index
    // outside kHex. "?" is 0x3F and becomes "%3F"; a two-byte UTF-8 letter becomes two such
    // groups.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

bool is_platform_address(std::string_view address, std::string_view base_url) {
  const std::optional<Origin> target = origin_of(address);
  const std::optional<Origin> platform = origin_of(base_url);
  // Both origins must exist, so two addresses that cannot be parsed do not count as equal.
  return target && platform && target->scheme == platform->scheme &&
         target->host == platform->host && target->port == platform->port;
}

std::string failure_page_address(std::string_view failed_address, LoadFailureReason reason) {
  const std::size_t rest = std::min(failed_address.find_first_of("?#"), failed_address.size());
  std::string address = std::string(kPageOrigin) + kFailurePageKey +
                        "?url=" + percent_encoded(failed_address.substr(0, rest)) +
                        "&reason=" + std::string(reason_word(reason));
  if (rest < failed_address.size()) {
    address += "#" + percent_encoded(failed_address.substr(rest));
  }
  return address;
}

}  // namespace korvel
