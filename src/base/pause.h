#pragma once

#include <chrono>

namespace korvel {

// The wait between the cycles of a background loop, behind an interface so that tests run
// cycles at once.
class Pause {
 public:
  virtual ~Pause() = default;
  virtual void wait(std::chrono::seconds duration) = 0;
};

// Sleeps the calling thread.
class SleepingPause final : public Pause {
 public:
  void wait(std::chrono::seconds duration) override;
};

}  // namespace korvel
