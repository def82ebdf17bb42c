#pragma once

#include <memory>

#include "app_state.h"
#include "clock.h"
#include "device_identity.h"
#include "http_client.h"
#include "output.h"
#include "time_store.h"
#include "window.h"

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
