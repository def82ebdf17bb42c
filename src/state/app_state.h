#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/guarded.h"
#include "device/device_info.h"

namespace korvel {

// The native side's view of whether the user is studying. `is_active` always equals
// `is_focused`; `session_start` and `total_time` keep their start-up values.
struct TrackingState {
  bool is_active = true;
  bool is_focused = true;
  std::uint64_t session_start = 0;
  std::uint64_t total_time = 0;
  std::uint64_t last_activity = 0;
};

using SharedTracking = std::shared_ptr<Guarded<TrackingState>>;

// True from start-up until the window's close request; never set back to true.
using RunningFlag = std::shared_ptr<std::atomic<bool>>;

RunningFlag make_running_flag();

// The one in-memory record shared by the setup step, the event handlers, the background
// threads and the commands for the whole run.
struct AppState {
  std::string base_url;
  SharedTracking tracking;
  // Filled at most once, during setup, before any command runs.
  Guarded<std::optional<DeviceInfo>> device_info;

  static std::shared_ptr<AppState> create(std::string base_url, const Clock& clock = unix_now_secs);
};

// "Active: true, Focused: true, Session Start: ..., Total Time: 0s, Last Activity: ..."
std::string tracking_status_line(const TrackingState& state);

}  // namespace korvel
