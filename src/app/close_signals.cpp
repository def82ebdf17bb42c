/*
 * Turns each close signal into a close request on the window, or into nothing once it has gone.
 */
#include "app/close_signals.h"

namespace korvel {

void close_on_signals(SignalWatch& loop, std::weak_ptr<ShellWindow> window) {
  for (int signal_number : kCloseSignals) {
    loop.watch(signal_number, [window] {
      if (auto open = window.lock()) {
        open->request_close();
      }
    });
  }
}

}  // namespace korvel
