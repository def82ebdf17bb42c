#include "page/root_class.h"

#include <algorithm>
#include <cctype>

namespace korvel {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where `needle` (lower case) starts in `text` from `from` on, letter case aside; npos if nowhere.
std::size_t find_folded(std::string_view text, std::string_view needle, std::size_t from) {
  auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                           text.end(), needle.begin(), needle.end(),
                           [](char a, char b) { return lower(a) == b; });
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
}

// The start of the root element's tag: "<html" followed by a space, "/" or ">", so that a
// custom "<html-thing>" does not count.
std::size_t root_tag(std::string_view document) {
  for (std::size_t at = find_folded(document, "<html", 0); at != std::string_view::npos;
       at = find_folded(document, "<html", at + 1)) {
    const std::size_t after = at + 5;
    if (after < document.size() &&
        (is_space(document[after]) || document[after] == '>' || document[after] == '/')) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string with_root_class(std::string_view document, std::string_view root_class) {
  std::string result(document);
  const std::size_t tag = root_tag(document);
  if (root_class.empty() || tag == std::string_view::npos) {
    return result;
  }
  const std::size_t tag_end = document.find('>', tag);
  const std::string_view tag_text = document.substr(
      tag, tag_end == std::string_view::npos ? std::string_view::npos : tag_end - tag);
  // An existing class attribute takes the class first in its list.
  for (std::size_t at = find_folded(tag_text, "class", 0); at != std::string_view::npos;
       at = find_folded(tag_text, "class", at + 1)) {
    if (!is_space(tag_text[at - 1])) {
      continue;
    }
    std::size_t value = at + 5;
    while (value < tag_text.size() && is_space(tag_text[value])) {
      ++value;
    }
    if (value >= tag_text.size() || tag_text[value] != '=') {
      continue;
    }
    ++value;
    while (value < tag_text.size() && is_space(tag_text[value])) {
      ++value;
    }
    if (value < tag_text.size() && (tag_text[value] == '"' || tag_text[value] == '\'')) {
      result.insert(tag + value + 1, std::string(root_class) + " ");
    } else {
      // An unquoted value: quoted anew around both.
      std::size_t end = value;
      while (end < tag_text.size() && !is_space(tag_text[end]) && tag_text[end] != '/') {
        ++end;
      }
      result.replace(tag + value, end - value,
                     "\"" + std::string(root_class) + " " +
                         std::string(tag_text.substr(value, end - value)) + "\"");
    }
    return result;
  }
  result.insert(tag + 5, " class=\"" + std::string(root_class) + "\"");
  return result;
}

}  // namespace korvel
