/*
 * Reads the system clock and converts it to whole seconds.
 */
#include "base/clock.h"

#include <chrono>

#include "base/fault.h"

namespace korvel {

std::uint64_t unix_now_secs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Tests the raw count: half a second before the epoch truncates to 0.
  if (since_epoch.count() < 0) {
    fault("system clock is set before the Unix epoch");
  }
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace korvel
