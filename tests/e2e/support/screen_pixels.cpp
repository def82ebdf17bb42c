/*
 * Samples rows of the X root window and works out what share of their pixels is strongly coloured.
 * One display connection serves a reader for its whole life; without it sampling gives no pixels
 * and the share is 0, which only ok() tells apart from a grey screen.
 */
#include "support/screen_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace korvel::testing {

bool is_vivid(Rgb pixel) {
  const int high = std::max({pixel.r, pixel.g, pixel.b});
  const int low = std::min({pixel.r, pixel.g, pixel.b});
  // (200, 120, 40) passes; (250, 240, 230) is bright but spreads only 20, and (100, 10, 10) is too
  // dark.
  return high >= 110 && high - low >= 60;
}

double vivid_share(std::span<const Rgb> pixels) {
  if (pixels.empty()) {
    return 0;
  }
  const auto vivid = std::count_if(pixels.begin(), pixels.end(), is_vivid);
  return static_cast<double>(vivid) / static_cast<double>(pixels.size());
}

ScreenReader::ScreenReader() : display_(XOpenDisplay(nullptr)) {}

ScreenReader::~ScreenReader() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

std::vector<Rgb> ScreenReader::sample_rows(int rows) const {
  std::vector<Rgb> pixels;
  if (display_ == nullptr || rows <= 0) {
    return pixels;
  }
  const int screen = DefaultScreen(display_);
  const Window root = RootWindow(display_, screen);
  const int width = DisplayWidth(display_, screen);
  const int height = DisplayHeight(display_, screen);
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    // The middle of each band: 60 rows on a height of 1200 give y = 10, 30, up to 1190, so y stays
    // below the height.
    const int y = (2 * i + 1) * height / (2 * rows);
    XImage* image =
        XGetImage(display_, root, 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const unsigned long value = XGetPixel(image, x, 0);
      // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in the lowest eight.
      pixels.push_back(Rgb{static_cast<std::uint8_t>((value & image->red_mask) >> 16),
                           static_cast<std::uint8_t>((value & image->green_mask) >> 8),
                           static_cast<std::uint8_t>(value & image->blue_mask)});
    }
    XDestroyImage(image);
  }
  return pixels;
}

double ScreenReader::screen_vivid_share(int rows) const {
  return vivid_share(sample_rows(rows));
}

}  // namespace korvel::testing
