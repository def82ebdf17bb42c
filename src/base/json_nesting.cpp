/*
 * Walks JSON text once with an explicit stack of open brackets instead of recursion, so nested
 * input does not use up the call stack. Strings are skipped whole, so brackets and commas inside
 * them never count as structure. The list of current keys follows the stack and becomes the
 * reported path when the limit is passed.
 */
#include "base/json_nesting.h"

#include <algorithm>

namespace korvel {
namespace {

constexpr std::size_t kRecordedKeyLevels = 2;
constexpr std::size_t kMaxRecordedStringBytes = 256;

// Returns the index just past the string that starts with the quote at `open`.
std::size_t skip_string(std::string_view text, std::size_t open) {
  std::size_t i = open + 1;
  while (i < text.size() && text[i] != '"') {
    // A backslash takes the next byte with it, so an escaped quote does not end the string. The
    // step may overshoot the text, hence the clamp in the return.
    i += text[i] == '\\' ? 2 : 1;
  }
  return i < text.size() ? i + 1 : text.size();
}

}  // namespace

JsonNestingScan scan_json_nesting(std::string_view text, std::size_t max_depth) {
  JsonNestingScan scan;
  std::vector<char> open_containers;  // '{' or '[', never longer than max_depth + 1
  std::vector<std::string> keys;      // the current key of each recorded object level
  bool expecting_key = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t depth = open_containers.size();
    switch (c) {
      case '"': {
        const std::size_t end = skip_string(text, i);
        // A lone quote at the end of the text spans 1 byte; the test keeps the length from
        // wrapping below zero.
        const std::string_view content = text.substr(i + 1, end - i >= 2 ? end - i - 2 : 0);
        const bool in_object = depth > 0 && open_containers.back() == '{';
        if (in_object && expecting_key) {
          if (depth <= kRecordedKeyLevels) {
            keys.resize(depth);
            keys[depth - 1] = std::string(content);
          }
          expecting_key = false;
        } else if (in_object && depth == 1 && keys.size() == 1 &&
                   content.size() <= kMaxRecordedStringBytes) {
          scan.top_level_strings[keys[0]] = std::string(content);
        }
        i = end;
        continue;
      }
      case '{':
      case '[':
        open_containers.push_back(c);
        if (open_containers.size() > max_depth) {
          scan.too_deep = true;
          keys.resize(std::min(keys.size(), depth));
          scan.key_path = std::move(keys);
          return scan;
        }
        if (open_containers.size() <= kRecordedKeyLevels) {
          // `depth` is the count before the push, so the outer level keeps its key; if that level
          // is an array, its key is an empty string.
          keys.resize(depth);
        }
        expecting_key = c == '{';
        break;
      case '}':
      case ']':
        // Bracket kinds are not matched, and a closer with nothing open is ignored.
        if (!open_containers.empty()) {
          open_containers.pop_back();
        }
        if (keys.size() > open_containers.size()) {
          keys.resize(open_containers.size());
        }
        expecting_key = false;
        break;
      case ',':
        expecting_key = depth > 0 && open_containers.back() == '{';
        break;
      default:
        break;
    }
    ++i;
  }
  return scan;
}

}  // namespace korvel
