#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What one iterative pass over JSON text learns without building a value. It exists so that
// text from outside can be judged before any recursive code (copying, writing, destroying a
// value) meets it; it does not validate the text, the parser does that afterwards.
struct JsonNestingScan {
  // True when some container lies deeper than the limit; the scan stops there.
  bool too_deep = false;
  // The object keys leading to the first container past the limit, outermost first, for the
  // two outermost object levels (enough to name a command's argument or an event's payload).
  std::vector<std::string> key_path;
  // Short string members of the outermost object, as written in the text (escapes kept).
  std::map<std::string, std::string, std::less<>> top_level_strings;
};

// Scans `text` with memory bounded by `max_depth`; the outermost container has depth 1.
JsonNestingScan scan_json_nesting(std::string_view text, std::size_t max_depth);

}  // namespace korvel
