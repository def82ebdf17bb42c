#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct _XDisplay;

namespace korvel::testing {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// A strongly coloured pixel: the dashboard's tiles are painted in saturated gradients, while
// its start-up screen, an empty window and the X server's background are dark or grey.
bool is_vivid(Rgb pixel);

// The share of vivid pixels, 0 to 1; 0 for no pixels.
double vivid_share(std::span<const Rgb> pixels);

// The dashboard is on the display once this share of the screen is vivid: as soon as its first
// tile has begun to fade in. All its tiles cover about an eighth of a 1920 x 1200 screen when
// the window has its default size; its start-up screen, an empty window and the X server's
// background next to nothing.
inline constexpr double kDashboardVividShare = 0.005;

// Reads what the X server shows, as a user would see it.
class ScreenReader {
 public:
  ScreenReader();  // the display in DISPLAY
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  bool ok() const { return display_ != nullptr; }

  // The pixels of `rows` rows spread evenly over the whole screen, read from the root window:
  // cheap enough to poll every few tens of milliseconds beside the program being watched.
  std::vector<Rgb> sample_rows(int rows) const;

  // The vivid share of the sampled screen.
  double screen_vivid_share(int rows = 60) const;

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace korvel::testing
