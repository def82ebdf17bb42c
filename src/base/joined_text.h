#pragma once

#include <array>
#include <cstddef>

namespace korvel {

// Texts joined while compiling, so that a constant built on another (an address on its origin)
// spells the shared part once and is still a constant. `.data()` is the joined text, ended by
// a NUL as a literal is.
template <std::size_t... Sizes>
constexpr std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> joined_text(
    const char (&... parts)[Sizes]) {
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
  std::size_t at = 0;
  const auto append = [&](const char* part, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) {
      text[at++] = part[i];
    }
  };
  (append(parts, Sizes), ...);
  text[at] = '\0';
  return text;
}

}  // namespace korvel
