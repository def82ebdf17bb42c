#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/pause.h"
#include "device/device_info.h"
#include "shell/window.h"
#include "state/app_state.h"

namespace korvel {

struct DeviceReinjectionConfig {
  std::weak_ptr<ScriptWindow> window;
  std::optional<DeviceInfo> device;
  std::string platform_origin;
  RunningFlag running;  // REQUIRES: not null
  std::shared_ptr<Pause> pause = std::make_shared<SleepingPause>();
  std::chrono::seconds interval{10};
};

// Until `running` is found false: pause, then hand the device script to the window again, so
// that every new document gets it within one interval. `running` is checked before each pause,
// so one more hand-over may follow the close request. Blocks the calling thread.
void run_device_reinjection_loop(const DeviceReinjectionConfig& config);

// Runs the loop on a detached thread of its own. A thread that cannot be started is a fault.
void start_device_reinjection_thread(DeviceReinjectionConfig config);

}  // namespace korvel
