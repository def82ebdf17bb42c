#include "platform/gtk/page_process_watch.h"

#include "shell/close_signals.h"

namespace korvel::gtk {
namespace {

PageProcessEnd end_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageProcessEnd::kExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageProcessEnd::kTerminatedByShell;
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return PageProcessEnd::kCrashed;
  }
}

}  // namespace

PageProcessWatch::PageProcessWatch(std::shared_ptr<GtkShellWindow> window, std::string page_url,
                                   LineSink out)
    : window_(window),
      view_(WEBKIT_WEB_VIEW(g_object_ref(window->web_view()))),
      page_url_(std::move(page_url)),
      out_(std::move(out)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

PageProcessWatch::~PageProcessWatch() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void PageProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  auto* watch = static_cast<PageProcessWatch*>(self);
  std::shared_ptr<GtkShellWindow> window = watch->window_.lock();
  // A close signal sent to the whole process group ends the page process too; the window is
  // going then, as it is once closed, and no page is brought back for it.
  if (!window || window->is_closed() || close_signal_arrived()) {
    return;
  }
  const bool restarting = watch->restarts_.allow_restart(PageProcessRestarts::Clock::now());
  watch->out_(page_process_ended_line(end_of(reason), restarting));
  if (restarting) {
    window->reload_page_as_at_start_up(watch->page_url_);
  } else {
    window->show_message_instead_of_page(kPageGaveUpMessage);
  }
}

}  // namespace korvel::gtk
