#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "child_process.h"
#include "process_memory.h"
#include "support/screen_pixels.h"

namespace korvel::bench {

// Memory is read once the page has had this long to settle after it reached the display.
constexpr auto kSettle = std::chrono::seconds(2);
// Long enough for a start that waits on a stalled network request, which the program must not.
constexpr auto kShowLimit = std::chrono::seconds(90);
constexpr auto kPollEvery = std::chrono::milliseconds(25);

// Rows of the display read at each look: one every 5 pixels of a 1200-pixel screen, so that a
// line of text is always crossed.
constexpr int kSampledRows = 240;

// What a start showed, in milliseconds from exec; -1 where it was never seen.
struct StartStages {
  double window_ms = -1;         // a window of the program on the display
  double web_process_ms = -1;    // its web process running (seen in /proc)
  double first_content_ms = -1;  // the page's first content: its ground with its text
  double shown_ms = -1;          // its dashboard's own marks (see shows_dashboard)
  double cards_half_ms = -1;     // its cards faded in to about half their strength
  int white_looks = 0;           // looks that found a white frame before the first content
  int empty_looks = 0;           // looks that found the window with no content yet
};

struct StartSample {
  StartStages stages;
  double shown_ms = 0;
  MemoryUse ui;
  MemoryUse web;
  MemoryUse network;
};

// Waits until no earlier window shows on the display any more.
Status wait_for_clear_screen(const testing::ScreenReader& screen);

// Milliseconds from the child's exec to the first read-back of the display that shows its
// dashboard.
Result<double> wait_until_shown(const Child& child, const testing::ScreenReader& screen);

// One start of `program` with a fresh home on a clear display: its stages, then its memory once
// it has settled.
Result<StartSample> measure_start(const std::string& program, const testing::ScreenReader& screen,
                                  const std::vector<std::string>& extra_environment = {});

}  // namespace korvel::bench
