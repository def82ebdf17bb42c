// The addresses the window meets when a load fails: which of them lie on the platform's origin,
// and the failure page's own address built around the one that failed. The input is one byte for
// the reason, then the failed address, the platform's base address and a third address, apart by
// newlines.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "page/failure_page.h"

namespace {

using korvel::LoadFailureReason;

constexpr std::array kReasons = {
    LoadFailureReason::kOffline,  LoadFailureReason::kNameNotFound, LoadFailureReason::kRefused,
    LoadFailureReason::kTimedOut, LoadFailureReason::kTls,          LoadFailureReason::kOther,
};
constexpr std::array<std::string_view, 6> kReasonWords = {"offline", "name", "refused",
                                                          "timeout", "tls",  "other"};

bool is_unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;  // the page's address spells escapes in capitals only
}

// The bytes behind "%XX" escapes, or nothing when `text` holds anything but unreserved
// characters and well-formed escapes.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_unreserved(text[i])) {
      decoded += text[i];
      continue;
    }
    if (text[i] != '%' || i + 2 >= text.size() || hex_value(text[i + 1]) < 0 ||
        hex_value(text[i + 2]) < 0) {
      return std::nullopt;
    }
    decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return decoded;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return result;
}

// The failure page's address: its query names the failed address and the reason; what of the
// failed address the page does not show may follow as its fragment. Nothing of the failed
// address can end the query or start another parameter: all of it travels escaped, and the page
// reads it back exactly from the two.
void check_failure_page(std::string_view failed, std::size_t reason) {
  const std::string address = korvel::failure_page_address(failed, kReasons[reason]);
  const std::string prefix = std::string(korvel::kPageOrigin) + korvel::kFailurePageKey + "?url=";
  const std::string suffix = "&reason=" + std::string(kReasonWords[reason]);
  const std::size_t hash = std::min(address.find('#'), address.size());
  const std::string_view query_part = std::string_view(address).substr(0, hash);
  KORVEL_FUZZ_CHECK(query_part.starts_with(prefix) && query_part.ends_with(suffix), address);
  const std::optional<std::string> shown = percent_decoded(
      query_part.substr(prefix.size(), query_part.size() - prefix.size() - suffix.size()));
  const std::optional<std::string> kept =
      percent_decoded(std::string_view(address).substr(std::min(hash + 1, address.size())));
  KORVEL_FUZZ_CHECK(shown && kept && *shown + *kept == failed, address);
  // Whatever is kept apart is the query and fragment, none of which is shown.
  if (hash < address.size()) {
    KORVEL_FUZZ_CHECK(shown->find_first_of("?#") == std::string::npos && !kept->empty() &&
                          (kept->front() == '?' || kept->front() == '#'),
                      address);
  }
}

void check_origin_rules(std::string_view a, std::string_view b, std::string_view c) {
  using korvel::is_platform_address;
  const bool same = is_platform_address(a, b);
  // One origin is the same seen from either side, and only a web address has one.
  KORVEL_FUZZ_CHECK(same == is_platform_address(b, a), std::string(a) + " | " + std::string(b));
  if (!same) {
    return;
  }
  KORVEL_FUZZ_CHECK(is_platform_address(a, a) && is_platform_address(b, b),
                    std::string(a) + " | " + std::string(b));
  const std::string scheme = lower(a.substr(0, 8));
  KORVEL_FUZZ_CHECK(scheme.starts_with("http://") || scheme.starts_with("https://"),
                    std::string(a));
  // What follows the host and port leaves the origin as it is.
  for (const char* separator : {"/", "?", "#"}) {
    KORVEL_FUZZ_CHECK(is_platform_address(std::string(a) + separator + std::string(c), b),
                      std::string(a) + separator + std::string(c) + " | " + std::string(b));
  }
  if (is_platform_address(b, c)) {
    KORVEL_FUZZ_CHECK(is_platform_address(a, c), std::string(a) + " | " + std::string(c));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t reason = data[0] % kReasons.size();
  std::vector<std::string> parts =
      korvel::fuzz::split(korvel::fuzz::as_text(data + 1, size - 1), '\n');
  parts.resize(3);
  check_failure_page(parts[0], reason);
  check_origin_rules(parts[0], parts[1], parts[2]);
  return 0;
}
