/*
 * Builds the header list from copies, so it does not depend on the arguments' lifetime.
 */
#include "shell/scheme_response.h"

namespace korvel {

std::vector<std::pair<std::string, std::string>> scheme_response_headers(
    std::string_view content_type, const std::optional<std::string>& content_security_policy) {
  std::vector<std::pair<std::string, std::string>> headers;
  // Only an absent policy drops the header; an empty text still sends it.
  if (content_security_policy) {
    headers.emplace_back("Content-Security-Policy", *content_security_policy);
  }
  headers.emplace_back("Content-Type", std::string(content_type));
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  return headers;
}

}  // namespace korvel
