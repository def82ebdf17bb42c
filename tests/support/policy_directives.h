#pragma once

#include <set>
#include <string>

namespace korvel::testing {

// A policy header value split into its directives, whose order carries no meaning.
inline std::set<std::string> directives_of(const std::string& header) {
  std::set<std::string> directives;
  std::size_t start = 0;
  while (true) {
    std::size_t end = header.find("; ", start);
    directives.insert(header.substr(start, end - start));
    if (end == std::string::npos) {
      return directives;
    }
    start = end + 2;
  }
}

}  // namespace korvel::testing
