#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "base/output.h"
#include "platform/gtk/gtk_window.h"
#include "shell/page_process_recovery.h"

namespace korvel::gtk {

// Tells the page process recovery each end of the web view's page process.
class PageProcessWatch {
 public:
  // `page_url`: the packed page's address, the document the window started with.
  PageProcessWatch(const std::shared_ptr<GtkShellWindow>& window, std::string page_url,
                   PageRestartPolicy restarts, LineSink out);
  ~PageProcessWatch();
  PageProcessWatch(const PageProcessWatch&) = delete;
  PageProcessWatch& operator=(const PageProcessWatch&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);

  WebKitWebView* view_;
  PageProcessRecovery recovery_;
};

}  // namespace korvel::gtk
