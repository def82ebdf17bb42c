#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

// The schemes the shell serves itself: the packed page, and local files within their scope.
inline constexpr char kLocalFileScheme[] = "korvel-file";

// The headers of a successful answer of the shell's own schemes, in the order they are sent:
// the security policy where the answer has one, its type, and no type sniffing.
std::vector<std::pair<std::string, std::string>> scheme_response_headers(
    std::string_view content_type, const std::optional<std::string>& content_security_policy);

}  // namespace korvel
