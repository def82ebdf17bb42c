#include "platform/gtk/gtk_signal_watch.h"

#include <glib-unix.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace korvel::gtk {
namespace {

struct HandledSignal {
  const GtkSignalWatch* watch;
  int signal_number;
};

}  // namespace

GtkSignalWatch::GtkSignalWatch() {
  sigemptyset(&watched_);
}

GtkSignalWatch::~GtkSignalWatch() {
  for (guint source : sources_) {
    g_source_remove(source);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void GtkSignalWatch::watch(int signal_number, std::function<void()> on_signal) {
  jobs_[signal_number].push_back(std::move(on_signal));

  sigaddset(&watched_, signal_number);
  const bool first = fd_ < 0;
  // The same descriptor takes the larger set; a signal already pending is read at once.
  fd_ = signalfd(fd_, &watched_, SFD_NONBLOCK | SFD_CLOEXEC);
  if (first && fd_ >= 0) {
    sources_.push_back(g_unix_fd_add(fd_, G_IO_IN, on_readable, this));
  }

  // Kept for the whole run: removing it would give the signal its default back, and a second
  // signal during the close would then end the process before the page has saved.
  sources_.push_back(g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, signal_number,
      [](gpointer data) -> gboolean {
        const auto* handled = static_cast<HandledSignal*>(data);
        handled->watch->run_jobs(handled->signal_number);
        return G_SOURCE_CONTINUE;
      },
      new HandledSignal{this, signal_number},
      [](gpointer data) { delete static_cast<HandledSignal*>(data); }));
}

gboolean GtkSignalWatch::on_readable(gint fd, GIOCondition, gpointer self) {
  signalfd_siginfo received;
  while (::read(fd, &received, sizeof received) == static_cast<ssize_t>(sizeof received)) {
    static_cast<GtkSignalWatch*>(self)->run_jobs(static_cast<int>(received.ssi_signo));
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
