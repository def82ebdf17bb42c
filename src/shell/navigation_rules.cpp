#include "shell/navigation_rules.h"

#include "config/app_config.h"

namespace korvel {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The scheme of `uri` as RFC 3986 writes it (a letter, then letters, digits, "+", "-" and ".",
// up to the first ":"); none when `uri` does not begin with one.
std::optional<std::string_view> scheme_of(std::string_view uri) {
  if (uri.empty() || !is_ascii_alpha(uri.front())) {
    return std::nullopt;
  }
  std::size_t end = 1;
  while (end < uri.size() && (is_ascii_alpha(uri[end]) || is_ascii_digit(uri[end]) ||
                              uri[end] == '+' || uri[end] == '-' || uri[end] == '.')) {
    ++end;
  }
  if (end == uri.size() || uri[end] != ':') {
    return std::nullopt;
  }
  return uri.substr(0, end);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_refused_navigation(std::string_view uri) {
  const std::optional<std::string_view> scheme = scheme_of(uri);
  // An address without a scheme gives false here, as the empty optional ends the test before it is
  // read.
  return scheme && equals_ignoring_ascii_case(*scheme, "file");
}

std::optional<std::string> failure_page_instead_of(std::string_view failed_uri,
                                                   std::optional<LoadFailureReason> reason) {
  // The failure page failing too would only load itself again.
  const std::string failure_page = std::string(kPageOrigin) + kFailurePageKey;
  if (!reason || failed_uri.starts_with(failure_page)) {
    return std::nullopt;
  }
  return failure_page_address(failed_uri, *reason);
}

}  // namespace korvel
