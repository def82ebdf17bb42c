#include "shell/page_process_recovery.h"

#include "shell/close_signals.h"

namespace korvel {

void PageProcessRecovery::page_process_ended(PageProcessEnd reason) {
  std::shared_ptr<ShellWindowBase> window = window_.lock();
  // A close signal sent to every process ends the page process too, and so may the display
  // going away: the window is on its way out then, as it is once closed, and no page is brought
  // back for it (a new one could not even start without the display).
  if (!window || window->is_closed() || window->close_requested() || close_signal_arrived()) {
    return;
  }
  const std::optional<std::chrono::milliseconds> delay =
      restarts_.spend_restart(PageProcessRestarts::Clock::now());
  out_(page_process_ended_line(reason, delay, restarts_.policy()));
  if (!delay) {
    window->show_message_instead_of_page(kPageGaveUpMessage);
    return;
  }
  window->run_after(*delay, [weak = window_, url = page_url_] {
    std::shared_ptr<ShellWindowBase> window = weak.lock();
    if (window && !window->is_closed() && !window->close_requested()) {
      window->reload_page_as_at_start_up(url);
    }
  });
}

}  // namespace korvel
