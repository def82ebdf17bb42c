/*
 * Ties the close signals to the window: on the main loop each becomes a close request, while a
 * separate thread waits for signals too and calls end_now if closing drags on.
 */
#include "shell/close_signals.h"

#include <thread>

#include "base/detached_thread.h"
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

void cut_the_close_short(std::function<void(CloseCutShort)> end_now,
                         std::chrono::milliseconds grace, std::chrono::milliseconds bound) {
  start_detached_thread("close watch", [end_now = std::move(end_now), grace, bound] {
    wait_for_caught_signal(std::nullopt);
    const auto first = std::chrono::steady_clock::now();
    if (!wait_for_caught_signal(bound)) {
      end_now(CloseCutShort::kTooLong);
      return;
    }
    // With a grace of 2 s, a second signal after 0.5 s waits 1.5 s more; one after the grace does
    // not wait.
    std::this_thread::sleep_until(first + grace);
    end_now(CloseCutShort::kSecondSignal);
  });
}

}  // namespace korvel
