#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes of its encoding
};

// The code point whose encoding starts at `position`, or nothing when the bytes there are not
// well-formed UTF-8. REQUIRES: position < text.size()
std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t position);

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// True when `text` holds an ASCII control character (U+0000 to U+001F, tab and line breaks
// included) or DEL: what a request header or a printed line cannot carry as it is.
bool has_ascii_control_character(std::string_view text);

}  // namespace korvel
