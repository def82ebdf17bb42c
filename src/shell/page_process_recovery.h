#pragma once

#include <memory>
#include <string>

#include "base/output.h"
#include "shell/page_process_restarts.h"
#include "shell/shell_window_base.h"

namespace korvel {

// Keeps the learner's window when the web view's page process dies (the out-of-memory killer, a
// fault in the engine): prints why, loads the packed page again with its start-up scripts (the
// bridge comes back with the view's own user scripts) after the policy's delay, and past the
// restart budget puts a plain message in the window instead. The back end tells it each end of the
// page process.
class PageProcessRecovery {
 public:
  // `page_url`: the packed page's address, the document the window started with.
  PageProcessRecovery(std::weak_ptr<ShellWindowBase> window, std::string page_url, LineSink out,
                      PageRestartPolicy policy = {})
      : window_(std::move(window)),
        page_url_(std::move(page_url)),
        out_(std::move(out)),
        restarts_(policy) {}

  // Main thread.
  void page_process_ended(PageProcessEnd reason);

 private:
  std::weak_ptr<ShellWindowBase> window_;
  std::string page_url_;
  LineSink out_;
  PageProcessRestarts restarts_;
};

}  // namespace korvel
