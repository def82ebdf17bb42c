#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace korvel::testing {

// A case's description as a test name, which may hold only letters, digits and underscores:
// apostrophes, commas and brackets go, each run of other characters becomes one underscore
// ("main()'s last line" is "mains_last_line", "Ctrl+C in the terminal" "Ctrl_C_in_the_terminal"),
// so the name still reads as the description.
inline std::string case_name(std::string_view description) {
  std::string name;
  bool gap = false;
  for (const char c : description) {
    if (std::string_view("'(),").find(c) != std::string_view::npos) {
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) {
        name += '_';
      }
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

}  // namespace korvel::testing
