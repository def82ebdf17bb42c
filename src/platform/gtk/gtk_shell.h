#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asset_table.h"
#include "commands/command_dispatcher.h"
#include "shell/shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace korvel::gtk {

struct GtkShellOptions {
  const AssetTable* assets = nullptr;             // REQUIRES: set
  std::string base_url;                           // the platform origin of the page's policy
  std::shared_ptr<CommandDispatcher> dispatcher;  // REQUIRES: set
  // Folders the local-file scheme may serve from.
  std::vector<std::filesystem::path> local_file_roots;
  // Software rendering: faster to start and lighter under a virtual display.
  bool hardware_acceleration = true;
  // Runs once on the main thread after the main window exists, before any event or command.
  std::function<void(Shell& shell)> setup;
};

class GtkShellImpl;

// The desktop shell on GTK 3 and WebKitGTK: the window "main" showing the packed page, the page
// scheme, the local-file scheme and the command bridge confined to the packed page.
class GtkShell : public Shell {
 public:
  // Fails with a clear text when there is no display.
  static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
  ~GtkShell() override;

  // Creates the main window, runs the setup step and then the event loop until the last window
  // has closed.
  void run();

  // Creates the main window and runs the setup step without entering the loop, for tests that
  // drive the loop themselves.
  void start();

  std::shared_ptr<ShellWindow> window(std::string_view label) override;

  // The main window's web view, for test harnesses. Null before start().
  WebKitWebView* main_web_view() const;

 private:
  explicit GtkShell(std::unique_ptr<GtkShellImpl> impl);
  std::unique_ptr<GtkShellImpl> impl_;
};

}  // namespace korvel::gtk
