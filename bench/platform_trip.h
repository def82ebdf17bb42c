#pragma once

#include <optional>
#include <string>
#include <vector>

#include "learner_actions.h"
#include "support/screen_pixels.h"

namespace korvel::bench {

// A trip into the platform and back: a click on a tile hands the window over to the platform's
// page (with no platform here, its failure page, which the window shows in its place); from
// there the keyboard takes "Back to the dashboard", the second of its buttons. The step that did
// not go as meant, if any.
std::optional<std::string> take_trip(const testing::ScreenReader& screen,
                                     const WindowBounds& bounds);

// Prints each step of a script of trips that did not go as meant.
void print_missed_steps(const std::vector<std::string>& problems);

}  // namespace korvel::bench
