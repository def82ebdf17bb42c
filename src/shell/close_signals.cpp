#include "shell/close_signals.h"

#include <pthread.h>

namespace korvel {

void block_close_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : kCloseSignals) {
    sigaddset(&signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
