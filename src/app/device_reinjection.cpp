/*
 * Repeats the device script from a detached thread, which owns its configuration and so outlives
 * the caller's.
 */
#include "app/device_reinjection.h"

#include "base/detached_thread.h"
#include "device/page_scripts.h"

namespace korvel {

void run_device_reinjection_loop(const DeviceReinjectionConfig& config) {
  while (config.running->load()) {
    // Waiting first is enough: with a device known, the setup step has already handed the script
    // over once.
    config.pause->wait(config.interval);
    if (!config.device) {
      continue;
    }
    if (auto window = config.window.lock()) {
      (void)window->eval_script(device_injection_script(*config.device, config.platform_origin));
    }
  }
}

void start_device_reinjection_thread(DeviceReinjectionConfig config) {
  start_detached_thread("device re-injection",
                        [config = std::move(config)] { run_device_reinjection_loop(config); });
}

}  // namespace korvel
