#include "platform/gtk/gtk_signal_watch.h"

#include <glib-unix.h>
#include <unistd.h>

#include "base/signal_catcher.h"

namespace korvel::gtk {

GtkSignalWatch::GtkSignalWatch() {
  // Bytes written before the watch existed are read at the loop's first turn.
  if (caught_signal_pipe() >= 0) {
    source_ = g_unix_fd_add(caught_signal_pipe(), G_IO_IN, on_pipe_readable, this);
  }
}

// The pipe stays open and the handler stays installed: what comes later is absorbed.
GtkSignalWatch::~GtkSignalWatch() {
  if (source_ != 0) {
    g_source_remove(source_);
  }
}

void GtkSignalWatch::watch(int signal_number, std::function<void()> on_signal) {
  jobs_[signal_number].push_back(std::move(on_signal));
}

gboolean GtkSignalWatch::on_pipe_readable(gint fd, GIOCondition, gpointer self) {
  unsigned char numbers[64];
  ssize_t count;
  while ((count = ::read(fd, numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      static_cast<GtkSignalWatch*>(self)->run_jobs(numbers[i]);
    }
  }
  return G_SOURCE_CONTINUE;
}

void GtkSignalWatch::run_jobs(int signal_number) const {
  auto found = jobs_.find(signal_number);
  if (found == jobs_.end()) {
    return;
  }
  for (const auto& job : found->second) {
    job();
  }
}

}  // namespace korvel::gtk
