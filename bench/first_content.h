#pragma once

#include <span>

#include "support/screen_pixels.h"

namespace korvel::bench {

// What one read-back of the display shows while a program starts, by rules that treat Korvel
// and the bare window alike.
struct ScreenState {
  // The page's dark navy ground (the dashboard's and the bare page's #0a0b1e to #1a1b3a).
  double page_ground_share = 0;
  // Near-white pixels: the cores of white letters, or a white (empty) web view.
  double light_share = 0;
  // Neither the X server's black background nor anything else of the start.
  double non_black_share = 0;
  // Coloured pixels: brighter than the ground and clearly tinted, as the dashboard's cards are
  // from the first frames of their entrance (white and grey letters are not tinted).
  double coloured_share = 0;
};

ScreenState read_state(std::span<const testing::Rgb> pixels);

// A page has drawn its first content: its ground covers a good part of the screen and white
// letters stand on it. The ground alone is not enough: the web view paints the same colour
// before the page's first frame.
bool shows_first_content(const ScreenState& state);

// The dashboard state's own marks: its header's letters on the ground (the first content) and its
// first cards drawn in their colours, their entrance under way. The header's own coloured marks
// cover under half of the share this asks for, so the cards must be there. The bare page's
// block is coloured from its first frame.
bool shows_dashboard(const ScreenState& state);

// A white or light frame: a web view that has not drawn its page yet on a white ground.
bool shows_white_frame(const ScreenState& state);

// A window of the program is on the display at all.
bool shows_window(const ScreenState& state);

}  // namespace korvel::bench
