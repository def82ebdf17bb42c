#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"
#include "commands/ordered_command_dispatcher.h"
#include "platform/gtk/gtk_window.h"

namespace korvel::gtk {

class PendingReply;

// Carries the packed page's command calls and application events to the native side. The
// handler lives in an isolated script world that only the packed page's top frame is given, so
// remote pages and frames have no way to reach it.
class CommandBridge {
 public:
  // `out` receives one line for each page event dropped at the limits.
  CommandBridge(std::shared_ptr<OrderedCommandDispatcher> dispatcher,
                std::weak_ptr<GtkShellWindow> window, LineSink out = stdout_sink());
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // Registers the handler and the bridge script with `manager`.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  // A message's text, kept in the buffer it arrived in.
  struct MessageText {
    std::shared_ptr<char> owner;
    std::string_view view;
  };
  struct ParsedCall {
    std::string name;
    JsonDocument arguments;
  };
  struct ParsedEmit {
    std::string event;
    std::string payload_json;
  };
  struct EmitOutcome {
    std::optional<ParsedEmit> emit;  // none: malformed or dropped
    std::string dropped_line;        // why an emit over the limits was dropped
  };

  void handle_invoke(const MessageText& call_json, WebKitScriptMessageReply* reply,
                     JSCContext* context);
  void handle_emit(const MessageText& emit_json);
  // The limits are checked before anything recursive meets the text.
  static Result<ParsedCall> read_call(std::string_view call_json);
  static EmitOutcome read_emit(std::string_view emit_json);
  // Runs after parsing, on the thread that parsed, possibly once the bridge or the main loop is
  // gone, so it uses only what it is given. `place` is the call's place in the record's write
  // order, taken when the message was received.
  static void run_call(Result<ParsedCall> call, const RecordWriteLane::Place& place,
                       const std::shared_ptr<PendingReply>& pending,
                       const std::shared_ptr<OrderedCommandDispatcher>& dispatcher,
                       const std::weak_ptr<GtkShellWindow>& window);
  // Parsing and writing a large message would stall the window: above a small size `prepare`
  // runs on a worker thread, and `finish` runs there after it.
  template <typename Prepare, typename Finish>
  static void prepare_then_finish(std::size_t message_size, Prepare prepare, Finish finish);

  // Messages this small are parsed in well under a millisecond.
  static constexpr std::size_t kMainThreadMessageBytes = 64 * 1024;

  // Record writes keep the order in which their messages were received here, on the main
  // thread, whatever their size and wherever they are parsed.
  std::shared_ptr<OrderedCommandDispatcher> dispatcher_;
  std::weak_ptr<GtkShellWindow> window_;
  LineSink out_;
  WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace korvel::gtk
