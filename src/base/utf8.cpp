#include "base/utf8.h"

namespace korvel {

std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t position) {
  auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(position);
  if (lead < 0x80) {
    return CodePoint{lead, 1};
  }
  std::size_t length;
  char32_t value;
  // The lowest value that needs this many bytes: C0 80 decodes to 0, below 0x80, and is refused.
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - position < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(position + i);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond the Unicode range are not UTF-8.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t position = 0; position < text.size();) {
    auto code_point = decode_utf8_at(text, position);
    if (!code_point) {
      return false;
    }
    position += code_point->length;
  }
  return true;
}

bool has_ascii_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace korvel
