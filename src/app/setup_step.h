#pragma once

#include <memory>
#include <string>

#include "app_state.h"
#include "device_identity.h"
#include "output.h"
#include "shell/shell.h"

namespace korvel {

// What the setup step is given for its one run.
struct SetupInputs {
  std::shared_ptr<AppState> state;
  std::string base_url;
  RunningFlag running;
  DeviceIdentitySources device_sources;
  LineSink out = stdout_sink();
};

// Runs once on the main thread after the shell has created the main window and before it
// delivers any event or command: adjusts the window, obtains the device information and
// starts what keeps the page and the platform informed. A missing main window is a fault.
void run_setup_step(Shell& shell, const SetupInputs& inputs);

}  // namespace korvel
