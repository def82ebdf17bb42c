#include "app/application.h"

#include "app/setup_step.h"
#include "commands/command_dispatcher.h"
#include "platform/gtk/gtk_shell.h"

namespace korvel {

Result<std::unique_ptr<Application>> Application::create(ApplicationSettings settings) {
  std::unique_ptr<Application> app(new Application());
  app->running_ = make_running_flag();
  app->state_ = AppState::create(settings.base_url);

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
      std::make_shared<CommandDispatcher>(commands, settings.command_workers);
  shell_options.hardware_acceleration = settings.hardware_acceleration;
  if (auto data_dir = settings.data_dir()) {
    shell_options.local_file_roots.push_back(*data_dir);
  }
  std::error_code ignored;
  if (auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
      !executable.empty()) {
    shell_options.local_file_roots.push_back(executable.parent_path());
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

  KORVEL_ASSIGN_OR_RETURN(app->shell_, gtk::GtkShell::create(std::move(shell_options)));
  // The shell reaches the main window for the two clear commands through the same lookup.
  commands->windows = std::shared_ptr<WindowLookup>(app->shell_.get(), [](WindowLookup*) {});
  return app;
}

Application::~Application() = default;

void Application::run() {
  shell_->run();
}

void Application::start() {
  shell_->start();
}

}  // namespace korvel
