#include "shell/page_process_recovery.h"

namespace korvel {

void PageProcessRecovery::page_process_ended(PageProcessEnd reason) {
  std::shared_ptr<ShellWindowBase> window = window_.lock();
  if (!window || window->is_closed()) {
    return;  // the window is going anyway
  }
  const bool restarting = restarts_.allow_restart(PageProcessRestarts::Clock::now());
  out_(page_process_ended_line(reason, restarting));
  if (restarting) {
    window->reload_page_as_at_start_up(page_url_);
  } else {
    window->show_message_instead_of_page(kPageGaveUpMessage);
  }
}

}  // namespace korvel
