#include "shell/close_signals.h"

#include "base/signal_catcher.h"

namespace korvel {

void catch_close_signals() {
  catch_signals(kCloseSignals);
}

bool close_signal_arrived() {
  return caught_signal_arrived();
}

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
