#pragma once

#include <chrono>
#include <memory>

#include "base/clock.h"
#include "base/output.h"
#include "base/pause.h"
#include "device/device_info.h"
#include "platform_client/platform_client.h"
#include "state/app_state.h"

namespace korvel {

// The start of the line printed when a heartbeat ends in a failure; the cause follows.
inline constexpr char kHeartbeatError[] = "Heartbeat error: ";

// Everything the heartbeat thread gets at its start; fixed for its whole life.
struct HeartbeatConfig {
  DeviceInfo device;
  PlatformEndpoint endpoint;
  RunningFlag running;      // REQUIRES: not null
  SharedTracking tracking;  // REQUIRES: not null
  Clock clock = unix_now_secs;
  LineSink out = stdout_sink();
  std::shared_ptr<Pause> pause = std::make_shared<SleepingPause>();
  std::chrono::seconds interval{300};
};

// Until `running` is found false: pause, then send one heartbeat if the window has the focus.
// `running` is checked before each pause, so a cycle whose pause has begun still completes.
// An exception in an exchange (the clock included) is printed after kHeartbeatError and the
// loop goes on. Blocks the calling thread.
void run_heartbeat_loop(const HeartbeatConfig& config);

// Runs the loop on a detached thread of its own. A thread that cannot be started is a fault.
// No exception leaves the thread: one in an exchange is printed and the loop goes on.
void start_heartbeat_thread(HeartbeatConfig config);

}  // namespace korvel
