#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"

namespace korvel::testing {

using Lines = std::vector<std::string>;

// Collects printed lines from any thread and lets a test wait for them. Copies share the lines.
class LineCollector {
 public:
  LineSink sink() const {
    return [state = state_](std::string_view line) {
      {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
      }
      state->changed.notify_all();
    };
  }

  Lines lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }

  // The lines once there are at least `count`, or whatever arrived within ten seconds.
  Lines wait_for(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(10),
                             [&] { return state_->lines.size() >= count; });
    return state_->lines;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Lines lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvel::testing
