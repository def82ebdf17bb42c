#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "base/output.h"
#include "platform/gtk/gtk_window.h"
#include "shell/page_process_restarts.h"

namespace korvel::gtk {

// Keeps the learner's window when the web view's page process dies (the out-of-memory killer, a
// fault in the engine): prints why, loads the packed page again with its start-up scripts (the
// bridge comes back with the view's own user scripts), and past the restart budget puts a plain
// message in the window instead.
class PageProcessWatch {
 public:
  // `page_url`: the packed page's address, the document the window started with.
  PageProcessWatch(std::shared_ptr<GtkShellWindow> window, std::string page_url, LineSink out);
  ~PageProcessWatch();
  PageProcessWatch(const PageProcessWatch&) = delete;
  PageProcessWatch& operator=(const PageProcessWatch&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);

  std::weak_ptr<GtkShellWindow> window_;
  WebKitWebView* view_;
  std::string page_url_;
  LineSink out_;
  PageProcessRestarts restarts_;
};

}  // namespace korvel::gtk
