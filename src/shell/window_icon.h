#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel {

// The main window's default icon, built into the program: the pixels of icons/32x32.png.
inline constexpr int kWindowIconSize = 32;  // width and height in pixels
inline constexpr std::size_t kWindowIconBytes =
    std::size_t{kWindowIconSize} * kWindowIconSize * 4;  // 4,096

// Rows top to bottom, four bytes per pixel in the order red, green, blue, alpha; the colours are
// not premultiplied by alpha. Static data, valid for the whole run. Defined in a source file that
// the build generates from icons/32x32.rgba (written by scripts/make-icons.sh).
std::span<const std::uint8_t, kWindowIconBytes> window_icon_rgba();

}  // namespace korvel
