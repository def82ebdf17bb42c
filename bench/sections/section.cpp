/*
 * Formats one printf-style line into a fixed 256-byte buffer, so longer text is cut at 255
 * characters.
 */
#include "sections/section.h"

#include <cstdarg>
#include <cstdio>

namespace korvel::bench {

std::string table_line(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace korvel::bench
