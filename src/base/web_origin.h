#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The origin of an absolute "http(s)://" address as a web engine serializes it
// (`location.origin`): the scheme and host in lower case, the port only when it is not the
// scheme's default. Nothing for any other scheme or shape; credentials ("user@") are not
// expected in the addresses this is used for and make no origin either.
std::optional<std::string> web_origin(std::string_view address);

}  // namespace korvel
