#pragma once

#include <memory>

#include "base/clock.h"
#include "base/output.h"
#include "device/device_identity.h"
#include "platform_client/http_client.h"
#include "shell/window.h"
#include "state/app_state.h"
#include "time_record/time_store.h"

namespace korvel {

// Everything a command may reach besides its arguments. The shell builds one for the run; tests
// build theirs with a temporary data folder, a loopback server and a recording window.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<WindowLookup> windows;  // null: there is no main window
  TimeStore store;
  DeviceIdentitySources device_sources;
  HttpSettings http;
  Clock clock = unix_now_secs;
  LineSink out = stdout_sink();
};

}  // namespace korvel
