#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "bridge/page_message_bridge.h"

namespace korvel::gtk {

// The WebKit transport of the packed page's messages: a script-message handler with reply in an
// isolated script world that only the packed page's top frame is given, so remote pages and
// frames have no way to reach it. What a message means is the core bridge's business.
class CommandBridge {
 public:
  explicit CommandBridge(PageMessageBridge bridge) : bridge_(std::move(bridge)) {}
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Registers the handler and the bridge script with `manager`.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  PageMessageBridge bridge_;
  WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace korvel::gtk
