/*
 * Builds the callable that handles window events. Each call first locks the weak window pointer
 * and does nothing once the window is gone. The event kind then selects a page script, a tracking
 * update or the delayed close, which finishes later in a timer callback.
 */
#include "app/window_event_handler.h"

#include "device/page_scripts.h"

namespace korvel {

WindowEventHandler make_window_event_handler(WindowEventHandlerState state) {
  // Held by shared_ptr so that copies of the handler see the same flag: a second close request
  // within the 500 ms starts no second timer.
  auto closing = std::make_shared<bool>(false);
  return [state = std::move(state), closing](WindowEventKind kind) {
    std::shared_ptr<ShellWindow> window = state.window.lock();
    if (!window) {
      return;
    }
    switch (kind) {
      case WindowEventKind::kResized:
      case WindowEventKind::kMoved:
        if (state.device) {
          (void)window->eval_script(device_injection_script(*state.device, state.platform_origin));
        }
        return;
      case WindowEventKind::kFocused:
      case WindowEventKind::kBlurred: {
        const bool focused = kind == WindowEventKind::kFocused;
        state.tracking->with([&](TrackingState& tracking) {
          tracking.is_focused = focused;
          tracking.is_active = focused;
          (void)window->eval_script(focused ? kWindowFocusedScript : kWindowBlurredScript);
        });
        return;
      }
      case WindowEventKind::kCloseRequested:
        if (*closing) {
          return;  // the window is already on its way out
        }
        *closing = true;
        (void)window->eval_script(kWindowClosingScript);
        // Not a blocking sleep: the page's save must still reach the native side meanwhile.
        window->run_after(kCloseGrace, [running = state.running, weak = state.window] {
          // Cleared even if the window has gone meanwhile.
          running->store(false);
          if (auto window = weak.lock()) {
            window->close();
          }
        });
        return;
    }
  };
}

}  // namespace korvel
