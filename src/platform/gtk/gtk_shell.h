#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/ordered_command_dispatcher.h"
#include "graphics/acceleration_policy.h"
#include "page/asset_table.h"
#include "shell/page_process_restarts.h"
#include "shell/shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvel::gtk {

struct GtkShellOptions {
  const AssetTable* assets = nullptr;                    // REQUIRES: set
  std::string base_url;                                  // the platform origin of the page's policy
  std::shared_ptr<OrderedCommandDispatcher> dispatcher;  // REQUIRES: set
  // Folders the local-file scheme may serve from.
  std::vector<std::filesystem::path> local_file_roots;
  // How the web view composites the page; the start-up chooses it from the machine's GPU.
  AccelerationPolicy acceleration = AccelerationPolicy::kNever;
  // Runs once on the main thread after the main window exists, before any event or command.
  std::function<void(Shell& shell)> setup;
  // The id under which the program registers on the session bus, so that a second start hands
  // over to the first. Empty: every start runs on its own (tests).
  std::string application_id;
  // How the page comes back after its process died.
  PageRestartPolicy page_restarts;
  // Where the shell reports what it drops, one line each.
  LineSink out = stdout_sink();
};

class GtkShellImpl;

// The desktop shell on GTK 3 and WebKitGTK: the window "main" showing the packed page, the page
// scheme, the local-file scheme and the command bridge confined to the packed page.
class GtkShell : public Shell {
 public:
  // Fails with a clear text when there is no display. With an application id, a start while
  // another process of the session has that id asks the running one to bring its window to the
  // front and reports handed_over(); such a shell is not started.
  static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
  ~GtkShell() override;

  bool handed_over() const;

  // Creates the main window and runs the setup step. REQUIRES: !handed_over()
  void start();
  // Runs the event loop until the last window has closed. REQUIRES: start()
  void run_loop();

  std::shared_ptr<ShellWindow> window(std::string_view label) override;

  // The main window's web view, for test harnesses. Null before start().
  WebKitWebView* main_web_view() const;

 private:
  explicit GtkShell(std::unique_ptr<GtkShellImpl> impl);
  std::unique_ptr<GtkShellImpl> impl_;
};

}  // namespace korvel::gtk
