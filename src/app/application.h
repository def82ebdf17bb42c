#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app_data_dir.h"
#include "app_state.h"
#include "asset_table.h"
#include "device_identity.h"
#include "http_client.h"
#include "output.h"
#include "pause.h"
#include "result.h"

namespace korvel {

namespace gtk {
class GtkShell;
}

// What differs between the product and a test run of it. The product uses the defaults.
struct ApplicationSettings {
  std::string base_url;
  const AssetTable* assets = nullptr;  // REQUIRES: set
  HttpSettings http;
  AppDataDirLookup data_dir = app_data_dir;
  DeviceIdentitySources device_sources;
  // How the setup step obtains the device information; get_device_info by default.
  std::function<std::optional<DeviceInfo>()> obtain_device_info;
  // The waits of the background threads, and their lengths.
  std::shared_ptr<Pause> pause = std::make_shared<SleepingPause>();
  std::chrono::seconds heartbeat_interval{300};
  std::chrono::seconds reinjection_interval{10};
  LineSink out = stdout_sink();
  bool hardware_acceleration = true;
  std::size_t command_workers = 4;
};

// The program's objects for one run: the shared state, the running flag, the commands and the
// desktop shell, wired together as the start-up does it.
class Application {
 public:
  // Fails with the shell's description when it cannot start (no display, for example).
  static Result<std::unique_ptr<Application>> create(ApplicationSettings settings);
  ~Application();

  // Shows the main window, runs the setup step and the event loop until the window has closed.
  void run();
  // Shows the main window and runs the setup step; the caller drives the event loop.
  void start();

  const std::shared_ptr<AppState>& state() const { return state_; }
  const RunningFlag& running() const { return running_; }
  gtk::GtkShell& shell() { return *shell_; }

 private:
  Application() = default;

  std::shared_ptr<AppState> state_;
  RunningFlag running_;
  std::unique_ptr<gtk::GtkShell> shell_;
};

}  // namespace korvel
