#include "first_content.h"

#include <algorithm>

namespace korvel::bench {
namespace {

bool is_page_ground(testing::Rgb pixel) {
  const int high = std::max({pixel.r, pixel.g, pixel.b});
  return high <= 80 && pixel.b >= pixel.r + 12 && pixel.b >= pixel.g + 12;
}

bool is_light(testing::Rgb pixel) {
  return std::min({pixel.r, pixel.g, pixel.b}) >= 200;
}

bool is_coloured(testing::Rgb pixel) {
  const int high = std::max({pixel.r, pixel.g, pixel.b});
  const int low = std::min({pixel.r, pixel.g, pixel.b});
  // The ground's lightest corner is #1a1b3a: a brightest channel of 58 and a spread of 32.
  return high >= 64 && high - low >= 36;
}

bool is_black(testing::Rgb pixel) {
  return std::max({pixel.r, pixel.g, pixel.b}) <= 4;
}

}  // namespace

ScreenState read_state(std::span<const testing::Rgb> pixels) {
  ScreenState state;
  if (pixels.empty()) {
    return state;
  }
  long ground = 0;
  long light = 0;
  long non_black = 0;
  long coloured = 0;
  for (const testing::Rgb pixel : pixels) {
    ground += is_page_ground(pixel) ? 1 : 0;
    light += is_light(pixel) ? 1 : 0;
    non_black += is_black(pixel) ? 0 : 1;
    coloured += is_coloured(pixel) ? 1 : 0;
  }
  const auto share = [&pixels](long count) {
    return static_cast<double>(count) / static_cast<double>(pixels.size());
  };
  state.page_ground_share = share(ground);
  state.light_share = share(light);
  state.non_black_share = share(non_black);
  state.coloured_share = share(coloured);
  return state;
}

bool shows_first_content(const ScreenState& state) {
  // A line of text in a 1920 x 1200 screen's sampled rows gives some tens of light pixels in a
  // few hundred thousand: 1 in 20,000 is a handful of letter cores.
  return state.page_ground_share >= 0.25 && state.light_share >= 0.00005 &&
         state.light_share < 0.25;
}

bool shows_dashboard(const ScreenState& state) {
  // The dashboard's header shows 0.4-0.5 % coloured pixels of a 1920 x 1200 screen's sampled
  // rows before any card has begun its entrance; a card a fifth of the way in adds more.
  return shows_first_content(state) && state.coloured_share >= 0.01;
}

bool shows_white_frame(const ScreenState& state) {
  return state.light_share >= 0.25;
}

bool shows_window(const ScreenState& state) {
  return state.non_black_share >= 0.25;
}

}  // namespace korvel::bench
