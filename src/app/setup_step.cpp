#include "app/setup_step.h"

#include "app/app_event_listeners.h"
#include "app/device_reinjection.h"
#include "app/window_event_handler.h"
#include "base/fault.h"
#include "device/page_scripts.h"
#include "platform_client/heartbeat.h"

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

  const std::optional<DeviceInfo> device = inputs.obtain_device_info();
  if (device) {
    inputs.state->device_info.with([&](std::optional<DeviceInfo>& slot) { slot = device; });
    inputs.out(kDeviceInfoLinePrefix + device_info_debug_string(*device));
    (void)window->eval_script(device_injection_script(*device, inputs.base_url));

    HeartbeatConfig heartbeat;
    heartbeat.device = *device;
    heartbeat.endpoint = PlatformEndpoint{inputs.base_url, inputs.http};
    heartbeat.running = inputs.running;
    heartbeat.tracking = inputs.state->tracking;
    heartbeat.out = inputs.out;
    heartbeat.pause = inputs.pause;
    heartbeat.interval = inputs.heartbeat_interval;
    start_heartbeat_thread(std::move(heartbeat));
  }

  window->on_window_event(make_window_event_handler(WindowEventHandlerState{
      window, device, inputs.base_url, inputs.state->tracking, inputs.running}));

  if (auto marked = window->eval_script(app_markers_script()); !marked) {
    fault("the app-markers script was refused: " + marked.error());
  }
  (void)window->eval_script(navigation_tracker_script());

  window->listen("navigation-changed", make_navigation_listener(window, device, inputs.base_url));
  window->listen("user-activity", make_activity_listener(inputs.state->tracking));

  start_device_reinjection_thread(DeviceReinjectionConfig{
      window, device, inputs.base_url, inputs.running, inputs.pause, inputs.reinjection_interval});
}

}  // namespace korvel
