#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/command_dispatcher.h"
#include "commands/ordered_command_dispatcher.h"
#include "platform/gtk/gtk_window.h"

namespace korvel::gtk {

class PendingReply;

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
  struct ParsedCall {
    std::string name;
    JsonDocument arguments;
  };
  struct ParsedEmit {
    std::string event;
    std::string payload_json;
  };

  void handle_invoke(std::string call_json, WebKitScriptMessageReply* reply, JSCContext* context);
  void handle_emit(std::string emit_json);
  static Result<ParsedCall> read_call(const std::string& call_json);
  static std::optional<ParsedEmit> read_emit(const std::string& emit_json);
  // Runs after parsing, possibly once the bridge is gone, so it uses only what it is given.
  static void run_call(Result<ParsedCall> call, const std::shared_ptr<PendingReply>& pending,
                       const std::shared_ptr<OrderedCommandDispatcher>& dispatcher,
                       const std::weak_ptr<GtkShellWindow>& window);
  // Parsing and writing a large message would stall the window: above a small size `prepare`
  // runs on a worker thread. `finish` always runs on the main thread.
  template <typename Prepare, typename Finish>
  static void prepare_then_run_on_main_thread(std::size_t message_size, Prepare prepare,
                                              Finish finish);

  // Messages this small are parsed in well under a millisecond.
  static constexpr std::size_t kMainThreadMessageBytes = 64 * 1024;

  // Runs record writes in the order their calls reach it: a time record (at most 100 sessions)
  // is far below the size that moves parsing off the main thread, so that is the page's order.
  std::shared_ptr<OrderedCommandDispatcher> dispatcher_;
  std::weak_ptr<GtkShellWindow> window_;
  WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace korvel::gtk
