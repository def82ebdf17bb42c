/*
 * Copies the text in pieces, putting the mask where an address has user information. `copied`
 * marks how much input is already accounted for and `search` where the next separator is looked
 * for, so text without user information comes back unchanged.
 */
#include "base/uri_userinfo.h"

namespace korvel {
namespace {

bool is_scheme_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool ends_address(char c) {
  switch (c) {
    case '\n':
    case '\r':
    case '"':
    case '\'':
    case '`':
    case '<':
    case '>':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string mask_uri_userinfo(std::string_view text) {
  constexpr std::string_view kSeparator = "://";
  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;  // text[0, copied) is in `masked`
  std::size_t search = 0;
  while (true) {
    const std::size_t separator = text.find(kSeparator, search);
    if (separator == std::string_view::npos) {
      break;
    }
    const std::size_t start = separator + kSeparator.size();
    // Moved on before any `continue`, or the same separator would be found forever.
    search = start;
    // "://" with no scheme before it is no address.
    if (separator == 0 || !is_scheme_character(text[separator - 1])) {
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && !ends_address(text[end]) &&
           text.compare(end, kSeparator.size(), kSeparator) != 0) {
      ++end;
    }
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) {
      continue;
    }
    masked.append(text.substr(copied, start - copied));
    masked.append(kMaskedUserinfo);
    copied = start + at;  // the "@" and what follows stay
    search = copied;
  }
  masked.append(text.substr(copied));
  return masked;
}

}  // namespace korvel
