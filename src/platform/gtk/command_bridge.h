#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "commands/command_dispatcher.h"
#include "platform/gtk/gtk_window.h"

namespace korvel::gtk {

// Carries the packed page's command calls and application events to the native side. The
// handler lives in an isolated script world that only the packed page's top frame is given, so
// remote pages and frames have no way to reach it.
class CommandBridge {
 public:
  CommandBridge(std::shared_ptr<CommandDispatcher> dispatcher,
                std::weak_ptr<GtkShellWindow> window);
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Registers the handler and the bridge script with `manager`.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle_invoke(const std::string& call_json, WebKitScriptMessageReply* reply,
                     JSCContext* context);
  void handle_emit(const std::string& emit_json);

  std::shared_ptr<CommandDispatcher> dispatcher_;
  std::weak_ptr<GtkShellWindow> window_;
  WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace korvel::gtk
