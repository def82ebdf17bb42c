#include "app/setup_step.h"

#include "fault.h"

namespace korvel {

void run_setup_step(Shell& shell, const SetupInputs& inputs) {
  std::shared_ptr<ShellWindow> window = shell.window(kMainWindowLabel);
  if (!window) {
    fault("the main window \"main\" does not exist at setup");
  }

  // Each adjustment may be refused by the platform; that changes nothing for the program.
  (void)window->set_always_on_top(false);
  (void)window->set_decorations(true);
  (void)window->set_shown_in_taskbar(true);

  // Blocks this thread until the identity is known; it never fails.
  const DeviceInfo device = get_device_info(inputs.device_sources);
  inputs.state->device_info.with([&](std::optional<DeviceInfo>& slot) { slot = device; });
  inputs.out("Device Info: " + device_info_debug_string(device));

  // Still to come, in this order: the device injection script and the heartbeat thread (both
  // only with device information), the window-event handler, the app-markers and navigation
  // tracker scripts, the two application-event listeners and the device re-injection thread.
}

}  // namespace korvel
