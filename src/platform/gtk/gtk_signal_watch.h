#pragma once

#include <glib.h>

#include <vector>

#include "app/close_signals.h"

namespace korvel::gtk {

// Process signals as jobs of the GLib main loop (g_unix_signal_add): the handler only marks the
// signal, and the job runs on the main thread at the loop's next turn.
class GtkSignalWatch : public SignalWatch {
 public:
  GtkSignalWatch() = default;
  // Removes the watches; GLib then gives the signals their default handling back.
  ~GtkSignalWatch() override;
  GtkSignalWatch(const GtkSignalWatch&) = delete;
  GtkSignalWatch& operator=(const GtkSignalWatch&) = delete;

  void watch(int signal_number, std::function<void()> on_signal) override;

 private:
  std::vector<guint> sources_;
};

}  // namespace korvel::gtk
