#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/output.h"
#include "base/pause.h"
#include "base/result.h"
#include "data_folder/app_data_dir.h"
#include "data_folder/instance_lock.h"
#include "data_folder/resource_folder.h"
#include "device/device_identity.h"
#include "page/asset_table.h"
#include "platform_client/http_client.h"
#include "shell/page_process_restarts.h"
#include "state/app_state.h"

namespace korvel {

namespace gtk {
class GtkShell;
}
class ShellWindowLookup;
struct CommandContext;

// What differs between the product and a test run of it. The product uses the defaults.
struct ApplicationSettings {
  std::string base_url;
  const AssetTable* assets = nullptr;  // REQUIRES: set
  HttpSettings http;
  AppDataDirLookup data_dir = app_data_dir;
  // The package's read-only data folder, the local-file scheme's second root; by default the
  // one that belongs to the running program.
  std::optional<std::filesystem::path> resource_dir = current_resource_folder();
  DeviceIdentitySources device_sources;
  // How the setup step obtains the device information; get_device_info by default.
  std::function<std::optional<DeviceInfo>()> obtain_device_info;
  // The waits of the background threads, and their lengths.
  std::shared_ptr<Pause> pause = std::make_shared<SleepingPause>();
  std::chrono::seconds heartbeat_interval{300};
  std::chrono::seconds reinjection_interval{10};
  LineSink out = stdout_sink();
  std::size_t command_workers = 4;
  // How the page comes back after its process died; tests shorten the delays.
  PageRestartPolicy page_restarts;
  // One Korvel per user session under this id: a second start hands over to the running one
  // over the session bus, and without a bus the lock file in the data folder stops it. Empty:
  // every start runs on its own (test runs, each with a home of its own).
  std::string application_id;
};

// What a start of the program turned out to be.
enum class InstanceRole {
  kOnly,            // the one Korvel of the session
  kHandedOver,      // another was running; it has been asked to bring its window forward
  kAlreadyRunning,  // another holds the data folder's lock and could not be reached
};

// The text printed when a start ends at the lock.
std::string already_running_line(const std::filesystem::path& lock_file);
// The text printed when no lock could be made (`problem` in the system's words) and the start
// goes on unguarded.
std::string lock_unavailable_line(const std::filesystem::path& lock_file,
                                  const std::string& problem);

// Printed when the display server went away while the window was open. The page's process
// goes with the display: the record keeps what the page saved before.
inline constexpr char kDisplayLostLine[] =
    "The display has gone; Korvel ends with the study time saved until then.";
// The exit status of a run that the display's end ended: whoever started the program sees that
// the session, not the learner, ended it. (sysexits' "service unavailable".)
inline constexpr int kDisplayLostStatus = 69;

// The program's objects for one run: the shared state, the running flag, the commands and the
// desktop shell, wired together as the start-up does it.
class Application {
 public:
  // Fails with the shell's description when it cannot start (no display, for example).
  static Result<std::unique_ptr<Application>> create(ApplicationSettings settings);
  ~Application();

  // As the only instance: shows the main window, runs the setup step and the event loop until
  // the window has closed, with the close signals (SIGTERM, SIGHUP, SIGINT) going through the
  // window's close handling. As a second start: prints why it ends, if there is reason to, and
  // returns at once.
  // A close signal that came before the window would open ends the run at once, with no window.
  // The display server going away ends the process with kDisplayLostStatus.
  // REQUIRES: the close signals caught (catch_close_signals()), as run_application() does.
  int run();
  // Shows the main window and runs the setup step; the caller drives the event loop.
  // REQUIRES: no other instance claimed the session (settings without an application id, as in
  // test runs and the benchmark, never meet one).
  void start();

  const std::shared_ptr<AppState>& state() const { return state_; }
  const RunningFlag& running() const { return running_; }
  gtk::GtkShell& shell() { return *shell_; }

 private:
  Application() = default;
  void claim_instance(const ApplicationSettings& settings);
  // Bounded: see kExitWaitForRecordWrites.
  void wait_for_record_writes();
  // Ends the process when a close that a signal started is signalled again or takes too long.
  void guard_the_close();
  // Ends the process when the display goes, after the record writes received.
  void end_when_the_display_goes();

  std::shared_ptr<AppState> state_;
  RunningFlag running_;
  LineSink out_;
  InstanceRole role_ = InstanceRole::kOnly;
  std::optional<InstanceLock> lock_;
  std::filesystem::path lock_file_;
  std::shared_ptr<ShellWindowLookup> windows_;
  std::shared_ptr<CommandContext> commands_;
  std::unique_ptr<gtk::GtkShell> shell_;
};

// The whole run of the program as main() does it; returns its exit status. A shell that cannot
// start prints "error while running zarn application: " and the reason on standard error.
// REQUIRES: called on the main thread; the close signals are caught here if main() has not
// done so already (catch_close_signals()).
int run_application(ApplicationSettings settings);

}  // namespace korvel
