#include "app/application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/leftover_files.h"
#include "app/setup_step.h"
#include "app/window_event_handler.h"
#include "commands/exit_wait.h"
#include "commands/ordered_command_dispatcher.h"
#include "data_folder/private_folder.h"
#include "graphics/acceleration_policy.h"
#include "platform/glib/glib_proxy_lookup.h"
#include "platform/gtk/display_loss.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/gtk_signal_watch.h"
#include "shell/close_signals.h"

namespace korvel {

// The commands' way to the shell's windows, cut before the shell goes: a command still running
// while the program ends then finds no window instead of a destroyed shell.
class ShellWindowLookup : public WindowLookup {
 public:
  explicit ShellWindowLookup(Shell* shell) : shell_(shell) {}

  std::shared_ptr<ScriptWindow> find_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return shell_ ? shell_->find_window(label) : nullptr;
  }

  void disconnect() {
    std::lock_guard lock(mutex_);
    shell_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Shell* shell_;
};

// The page's last save may still be on its way to the disk (a slow disk, a network home folder)
// when the window has gone, and a sync already sent may be answered any moment. The process
// leaves once those are done, or after this long; a sync not yet sent or a heartbeat is not
// waited for.
constexpr std::chrono::milliseconds kExitWaitForRecordWrites{2000};

namespace {

std::string close_ran_too_long_line() {
  return "The close was still running after " + std::to_string(kCloseBound.count()) +
         " ms; the program ends now.";
}

}  // namespace

std::string already_running_line(const std::filesystem::path& lock_file) {
  return "Korvel is already running (another process holds " + lock_file.string() +
         "); this start ends.";
}

std::string lock_unavailable_line(const std::filesystem::path& lock_file,
                                  const std::string& problem) {
  return "Korvel cannot lock " + lock_file.string() + " (" + problem +
         "); this start goes on without the one-instance guard.";
}

Result<std::unique_ptr<Application>> Application::create(ApplicationSettings settings) {
  std::unique_ptr<Application> app(new Application());
  // Sync and heartbeat leave through the proxy that the web view's pages take.
  if (!settings.http.proxy) {
    settings.http.proxy = glib::make_glib_proxy_lookup();
  }
  app->running_ = make_running_flag();
  app->state_ = AppState::create(settings.base_url);
  app->out_ = settings.out;
  // Why a stored identifier is not used goes where the program's other lines go.
  settings.device_sources.out = settings.out;

  auto commands = std::make_shared<CommandContext>();
  commands->state = app->state_;
  commands->store = TimeStore(settings.data_dir);
  commands->device_sources = settings.device_sources;
  commands->http = settings.http;
  commands->out = settings.out;

  gtk::GtkShellOptions shell_options;
  shell_options.assets = settings.assets;
  shell_options.base_url = settings.base_url;
  shell_options.dispatcher =
      std::make_shared<OrderedCommandDispatcher>(commands, settings.command_workers);
  // Test runs and the benchmark go through here too: they draw the way the product does on the
  // same machine.
  shell_options.acceleration =
      choose_acceleration_policy(classify_renderer(detect_graphics_devices()));
  shell_options.application_id = settings.application_id;
  shell_options.out = settings.out;
  shell_options.page_restarts = settings.page_restarts;
  if (auto data_dir = settings.data_dir()) {
    // Created, or repaired, before anything is written there; a failure shows at that write.
    (void)make_private_folder(*data_dir);
    shell_options.local_file_roots.push_back(*data_dir);
  }
  if (settings.resource_dir) {
    shell_options.local_file_roots.push_back(*settings.resource_dir);
  }
  SetupInputs setup;
  setup.state = app->state_;
  setup.base_url = settings.base_url;
  setup.running = app->running_;
  setup.obtain_device_info =
      settings.obtain_device_info
          ? settings.obtain_device_info
          : [sources = settings.device_sources]() -> std::optional<DeviceInfo> {
    return get_device_info(sources);
  };
  setup.http = settings.http;
  setup.out = settings.out;
  setup.pause = settings.pause;
  setup.heartbeat_interval = settings.heartbeat_interval;
  setup.reinjection_interval = settings.reinjection_interval;
  shell_options.setup = [setup](Shell& shell) { run_setup_step(shell, setup); };

  app->commands_ = commands;
  KORVEL_ASSIGN_OR_RETURN(app->shell_, gtk::GtkShell::create(std::move(shell_options)));
  // The shell reaches the main window for the two clear commands through the same lookup.
  app->windows_ = std::make_shared<ShellWindowLookup>(app->shell_.get());
  commands->windows = app->windows_;
  app->claim_instance(settings);
  return app;
}

// The bus comes first: a second start that reaches the first hands over and never touches the
// lock. The lock covers starts that found no bus, or a bus other than the first one's.
void Application::claim_instance(const ApplicationSettings& settings) {
  if (settings.application_id.empty()) {
    return;
  }
  if (shell_->handed_over()) {
    role_ = InstanceRole::kHandedOver;
    return;
  }
  auto data_dir = settings.data_dir();
  if (!data_dir) {
    return;  // no folder, so no record that two processes could share
  }
  lock_file_ = *data_dir / kInstanceLockFileName;
  lock_ = InstanceLock::acquire(lock_file_);
  // An unavailable lock (a read-only folder) guards nothing, but nothing can be written there
  // either: the start goes on, and says why a second start would not be stopped.
  if (lock_->state() == InstanceLockState::kHeldByAnother) {
    role_ = InstanceRole::kAlreadyRunning;
  } else if (lock_->state() == InstanceLockState::kUnavailable) {
    out_(lock_unavailable_line(lock_file_, lock_->problem()));
  } else if (lock_->state() == InstanceLockState::kHeld) {
    // Only the folder's one writer may remove what its interrupted writes left behind: another
    // process's write in progress would lose its temporary file.
    remove_leftover_temporary_files(settings.data_dir);
  }
}

Application::~Application() {
  if (windows_) {
    windows_->disconnect();
  }
}

int Application::run() {
  switch (role_) {
    case InstanceRole::kHandedOver:
      return 0;
    case InstanceRole::kAlreadyRunning:
      out_(already_running_line(lock_file_));
      return 0;
    case InstanceRole::kOnly:
      break;
  }
  if (close_signal_arrived()) {
    // Asked to close before there was a window: no page, so nothing to save and nothing to close.
    out_("A close signal came before the window opened; the program ends.");
    return 0;
  }
  guard_the_close();
  start();
  // A signal that came during the setup step is read at the loop's first turn and closes the
  // window through its close path.
  gtk::GtkSignalWatch signals;
  close_on_signals(signals, shell_->window(kMainWindowLabel));
  end_when_the_display_goes();
  shell_->run_loop();
  wait_for_record_writes();
  return 0;
}

void Application::end_when_the_display_goes() {
  gtk::on_display_lost([commands = commands_, out = out_] {
    out(kDisplayLostLine);
    wait_for_writes_and_sent_syncs(*commands, kExitWaitForRecordWrites, out);
    std::fflush(nullptr);
    std::_Exit(kDisplayLostStatus);
  });
}

void Application::wait_for_record_writes() {
  wait_for_writes_and_sent_syncs(*commands_, kExitWaitForRecordWrites, out_);
}

// A close that a signal started always ends: at a second close signal (once the page has had
// the close's half second for its last save), or once kCloseBound has passed, the process
// leaves from the watch's own thread, after the record writes received so far (within their
// usual bound). The main loop may be the part that hangs, so nothing here goes through it.
void Application::guard_the_close() {
  cut_the_close_short(
      [commands = commands_, out = out_](CloseCutShort why) {
        out(why == CloseCutShort::kSecondSignal
                ? "A second close signal came while closing; the program ends now."
                : close_ran_too_long_line());
        wait_for_writes_and_sent_syncs(*commands, kExitWaitForRecordWrites, out);
        std::fflush(nullptr);
        std::_Exit(why == CloseCutShort::kSecondSignal ? 0 : 1);
      },
      kCloseGrace);
}

void Application::start() {
  shell_->start();
}

int run_application(ApplicationSettings settings) {
  catch_close_signals();  // main() did so already; a program that calls this alone is covered too
  auto app = Application::create(std::move(settings));
  if (!app) {
    std::fprintf(stderr, "error while running zarn application: %s\n", app.error().c_str());
    return 1;
  }
  return app.value()->run();
}

}  // namespace korvel
