#include "page/failure_page.h"

#include <algorithm>
#include <cctype>

#include "base/web_origin.h"
#include "config/app_config.h"

namespace korvel {
namespace {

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
  const std::optional<std::string> target = web_origin(address);
  return target && target == web_origin(base_url);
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
