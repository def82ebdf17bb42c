#include "platform/gtk/page_process_watch.h"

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

PageProcessWatch::PageProcessWatch(const std::shared_ptr<GtkShellWindow>& window,
                                   std::string page_url, PageRestartPolicy restarts, LineSink out)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(window->web_view()))),
      recovery_(window, std::move(page_url), std::move(out), restarts) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

PageProcessWatch::~PageProcessWatch() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void PageProcessWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  static_cast<PageProcessWatch*>(self)->recovery_.page_process_ended(end_of(reason));
}

}  // namespace korvel::gtk
