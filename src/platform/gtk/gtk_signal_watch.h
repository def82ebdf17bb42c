#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <vector>

#include "shell/close_signals.h"

namespace korvel::gtk {

// Process signals as jobs of the GLib main loop; no work is done in a signal handler. It reads
// the two ways a caught signal arrives (catch_signals()): the handler's pipe, for signals that
// reached a thread a library started before main(), and a signalfd, for signals waiting on the
// threads that block them. Either way a job runs once per signal. GLib's own signal sources are
// not used: they replace the process's handler, and the last one removed restores the default
// action, which would let a signal at shutdown end the process.
class GtkSignalWatch : public SignalWatch {
 public:
  GtkSignalWatch();
  ~GtkSignalWatch() override;
  GtkSignalWatch(const GtkSignalWatch&) = delete;
  GtkSignalWatch& operator=(const GtkSignalWatch&) = delete;

  void watch(int signal_number, std::function<void()> on_signal) override;

 private:
  static gboolean on_pipe_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_signalfd_readable(gint fd, GIOCondition condition, gpointer self);
  void run_jobs(int signal_number) const;

  std::map<int, std::vector<std::function<void()>>> jobs_;
  int signalfd_ = -1;
  std::vector<guint> sources_;
};

}  // namespace korvel::gtk
