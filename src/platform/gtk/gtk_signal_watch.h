#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <vector>

#include "shell/close_signals.h"

namespace korvel::gtk {

// Process signals as jobs of the GLib main loop; no work is done in a signal handler. It reads
// the caught signals (catch_signals()) from the handler's pipe, whichever thread the handler ran
// on, and runs a job once per signal. GLib's own signal sources are not used: they replace the
// process's handler, and the last one removed restores the default action, which would let a
// signal at shutdown end the process.
class GtkSignalWatch : public SignalWatch {
 public:
  GtkSignalWatch();
  ~GtkSignalWatch() override;
  GtkSignalWatch(const GtkSignalWatch&) = delete;
  GtkSignalWatch& operator=(const GtkSignalWatch&) = delete;

  void watch(int signal_number, std::function<void()> on_signal) override;

 private:
  static gboolean on_pipe_readable(gint fd, GIOCondition condition, gpointer self);
  void run_jobs(int signal_number) const;

  std::map<int, std::vector<std::function<void()>>> jobs_;
  guint source_ = 0;
};

}  // namespace korvel::gtk
