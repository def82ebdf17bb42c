/*
 * Creates the state shared during the run and words its tracking part as one line of text.
 */
#include "state/app_state.h"

namespace korvel {

RunningFlag make_running_flag() {
  return std::make_shared<std::atomic<bool>>(true);
}

std::shared_ptr<AppState> AppState::create(std::string base_url, const Clock& clock) {
  auto state = std::make_shared<AppState>();
  state->base_url = std::move(base_url);
  TrackingState tracking;
  // The clock is read twice, so the two start values can differ slightly.
  tracking.session_start = clock();
  tracking.last_activity = clock();
  // Tracking has a shared pointer of its own, so a holder can keep it alive without the whole
  // AppState.
  state->tracking = std::make_shared<Guarded<TrackingState>>(tracking);
  return state;
}

std::string tracking_status_line(const TrackingState& state) {
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  return std::string("Active: ") + flag(state.is_active) + ", Focused: " + flag(state.is_focused) +
         ", Session Start: " + std::to_string(state.session_start) +
         ", Total Time: " + std::to_string(state.total_time) +
         "s, Last Activity: " + std::to_string(state.last_activity);
}

}  // namespace korvel
