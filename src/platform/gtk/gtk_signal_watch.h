#pragma once

#include <glib.h>
#include <signal.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "shell/close_signals.h"

namespace korvel::gtk {

// Process signals as jobs of the GLib main loop; no work is done in a signal handler. The
// program's threads block the signals (block_close_signals()), so a signal for the process waits
// in a signalfd that the loop reads. A thread that a library started before main() does not
// block them, and a signal delivered to it goes through GLib's own handler, which only marks it
// for the loop (g_unix_signal_add). Either way the job runs once per signal.
class GtkSignalWatch : public SignalWatch {
 public:
  GtkSignalWatch();
  ~GtkSignalWatch() override;
  GtkSignalWatch(const GtkSignalWatch&) = delete;
  GtkSignalWatch& operator=(const GtkSignalWatch&) = delete;

  void watch(int signal_number, std::function<void()> on_signal) override;

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  void run_jobs(int signal_number) const;

  sigset_t watched_;
  std::map<int, std::vector<std::function<void()>>> jobs_;
  int fd_ = -1;
  std::vector<guint> sources_;
};

}  // namespace korvel::gtk
