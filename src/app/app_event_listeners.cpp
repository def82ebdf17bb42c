/*
 * Builds the callbacks that the setup step registers on the main window. Both ignore the event's
 * text and work only from what they captured when they were made.
 */
#include "app/app_event_listeners.h"

#include "device/page_scripts.h"

namespace korvel {

AppEventHandler make_navigation_listener(std::weak_ptr<ShellWindow> window,
                                         std::optional<DeviceInfo> device,
                                         std::string platform_origin) {
  return [window = std::move(window), device = std::move(device),
          origin = std::move(platform_origin)](const std::string&) {
    if (!device) {
      return;
    }
    if (auto main = window.lock()) {
      (void)main->eval_script(device_injection_script(*device, origin));
    }
  };
}

AppEventHandler make_activity_listener(SharedTracking tracking, Clock clock) {
  return [tracking = std::move(tracking), clock = std::move(clock)](const std::string&) {
    // The clock is read before with() is entered, so it never runs inside the access to the shared
    // state.
    const std::uint64_t now = clock();
    tracking->with([&](TrackingState& state) { state.last_activity = now; });
  };
}

}  // namespace korvel
