#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/output.h"
#include "base/pause.h"
#include "device/device_info.h"
#include "platform_client/http_client.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace korvel {

// The start of the diagnostic line that shows the device once it is known.
inline constexpr char kDeviceInfoLinePrefix[] = "Device Info: ";

// What the setup step is given for its one run.
struct SetupInputs {
  std::shared_ptr<AppState> state;
  std::string base_url;
  RunningFlag running;
  // Blocks until the device is described; nothing means no device information for the run.
  std::function<std::optional<DeviceInfo>()> obtain_device_info;
  HttpSettings http;
  LineSink out = stdout_sink();
  // The waits of the heartbeat and re-injection threads; tests pass one that returns at once.
  std::shared_ptr<Pause> pause = std::make_shared<SleepingPause>();
  std::chrono::seconds heartbeat_interval{300};
  std::chrono::seconds reinjection_interval{10};
};

// Runs once on the main thread after the shell has created the main window and before it
// delivers any event or command: adjusts the window, obtains the device information and starts
// everything that keeps the page and the platform informed. A missing main window and a refused
// app-markers script are faults.
void run_setup_step(Shell& shell, const SetupInputs& inputs);

}  // namespace korvel
