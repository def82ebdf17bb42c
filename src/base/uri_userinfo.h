#pragma once

#include <string>
#include <string_view>

namespace korvel {

// What stands in for the user information of an address in text meant for a person.
inline constexpr std::string_view kMaskedUserinfo = "***";

// `text` with the user information ("user:password@") of every address in it ("scheme://...")
// replaced by kMaskedUserinfo. Made for text that quotes addresses it could not use, so it
// expects them malformed: a password with an unescaped "@", "/", "?" or "#", a user name with a
// space. An address runs from its "://" to the next line break, quote, angle bracket, the next
// "://" or the end of the text, and everything before its last "@" counts as user information.
// Text between an address and a later "@" on the same line is therefore masked too: a log line
// loses some words rather than a password.
std::string mask_uri_userinfo(std::string_view text);

}  // namespace korvel
