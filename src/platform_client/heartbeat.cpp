#include "platform_client/heartbeat.h"

#include <string>

#include "base/current_exception.h"
#include "base/detached_thread.h"

namespace korvel {
namespace {

// `is_focused` is read only when `is_active` holds; the lock is released before any wait.
bool window_has_focus(const SharedTracking& tracking) {
  return tracking->with(
      [](const TrackingState& state) { return state.is_active && state.is_focused; });
}

// One exchange, whatever happens in it: an exception ends only this heartbeat, never the
// thread, whose end would take the whole program with it.
void send_one_heartbeat(const HeartbeatConfig& config) noexcept {
  try {
    const Status sent = send_heartbeat(config.endpoint, config.device, config.clock(), config.out);
    if (!sent) {
      config.out(kHeartbeatError + sent.error());
    }
  } catch (...) {
    print_current_exception(config.out, kHeartbeatError);
  }
}

}  // namespace

void run_heartbeat_loop(const HeartbeatConfig& config) {
  while (config.running->load()) {
    config.pause->wait(config.interval);
    if (!window_has_focus(config.tracking)) {
      continue;
    }
    send_one_heartbeat(config);
  }
}

void start_heartbeat_thread(HeartbeatConfig config) {
  start_detached_thread("heartbeat", [config = std::move(config)] {
    // Only the pause or the focus check could throw here; heartbeats then end, the program not.
    try {
      run_heartbeat_loop(config);
    } catch (...) {
      print_current_exception(config.out, kHeartbeatError);
    }
  });
}

}  // namespace korvel
