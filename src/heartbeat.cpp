#include "heartbeat.h"

#include <string>

#include "detached_thread.h"

namespace korvel {
namespace {

// `is_focused` is read only when `is_active` holds; the lock is released before any wait.
bool window_has_focus(const SharedTracking& tracking) {
  return tracking->with(
      [](const TrackingState& state) { return state.is_active && state.is_focused; });
}

}  // namespace

void run_heartbeat_loop(const HeartbeatConfig& config) {
  while (config.running->load()) {
    config.pause->wait(config.interval);
    if (!window_has_focus(config.tracking)) {
      continue;
    }
    const Status sent = send_heartbeat(config.endpoint, config.device, config.clock(), config.out);
    if (!sent) {
      config.out("Heartbeat error: " + sent.error());
    }
  }
}

void start_heartbeat_thread(HeartbeatConfig config) {
  start_detached_thread("heartbeat", [config = std::move(config)] { run_heartbeat_loop(config); });
}

}  // namespace korvel
