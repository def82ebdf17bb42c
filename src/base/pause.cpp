/*
 * Blocks the calling thread for at least the given duration.
 */
#include "base/pause.h"

#include <thread>

namespace korvel {

void SleepingPause::wait(std::chrono::seconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace korvel
