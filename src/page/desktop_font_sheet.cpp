#include "page/desktop_font_sheet.h"

#include <cstdio>

namespace korvel {
namespace {

// A CSS string: quotes and backslashes escaped, control characters as hexadecimal escapes (a raw
// line break would end the string and let the rest of the name become rules).
std::string css_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%x ", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string desktop_font_style_sheet(std::string_view family) {
  if (family.empty()) {
    return {};
  }
  return std::string(":root{") + kSystemFontProperty + ":" + css_string(family) + ",sans-serif}";
}

}  // namespace korvel
