#include "platform/gtk/command_bridge.h"

#include "base/json_document.h"
#include "base/output.h"
#include "commands/bridge_message_limits.h"
#include "commands/command_call.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/builtin_commands.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/worker_thread.h"

namespace korvel::gtk {
namespace {

constexpr char kPackedPageAllowList[] = "korvel://localhost/*";

// Runs `job` now on the main thread, or queues it there from any other thread.
void on_main_thread(std::function<void()> job) {
  if (is_main_thread()) {
    job();
  } else {
    run_on_main_thread(std::move(job));
  }
}

}  // namespace

// Answers a page call once, on the main thread, whatever thread the answer comes from.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void answer(Result<std::string> outcome) {
    if (outcome) {
      // The reply carries JSON text; the bridge script splices it into its answer.
      JSCValue* value = jsc_value_new_string(context_, outcome->c_str());
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
      return;
    }
    webkit_script_message_reply_return_error_message(reply_, outcome.error().c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

CommandBridge::CommandBridge(std::shared_ptr<OrderedCommandDispatcher> dispatcher,
                             std::weak_ptr<GtkShellWindow> window, LineSink out)
    : dispatcher_(std::move(dispatcher)), window_(std::move(window)), out_(std::move(out)) {}

CommandBridge::~CommandBridge() {
  if (manager_ != nullptr) {
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
  }
}

void CommandBridge::install(WebKitUserContentManager* manager) {
  manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect(manager, "script-message-with-reply-received::korvel", G_CALLBACK(on_message),
                   this);
  const char* allow_list[] = {kPackedPageAllowList, nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<CommandBridge*>(self);
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
    return TRUE;
  }
  // Converting the message is the one step that must stay on the main thread; the text is
  // not copied again on its way to the parser.
  std::shared_ptr<char> raw(jsc_value_to_string(message), g_free);
  const std::string_view text(raw.get());
  const std::size_t newline = text.find('\n');
  const std::string_view kind = text.substr(0, newline);
  const MessageText body{
      raw, newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1)};
  if (kind == "invoke") {
    bridge->handle_invoke(body, reply, jsc_value_get_context(message));
  } else if (kind == "emit") {
    bridge->handle_emit(body);
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
  } else {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
  }
  return TRUE;
}

void CommandBridge::handle_invoke(const MessageText& call_json, WebKitScriptMessageReply* reply,
                                  JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  // The order of the record's writes is the order of receipt: a large save parsed on a worker
  // must not be overtaken by a small one sent after it, nor overtake a small one sent before.
  const RecordWriteLane::Place place = dispatcher_->receive();
  prepare_then_finish(
      call_json.view.size(), [call_json] { return read_call(call_json.view); },
      [place, pending, dispatcher = dispatcher_, window = window_](Result<ParsedCall> call) {
        run_call(std::move(call), place, pending, dispatcher, window);
      });
}

Result<CommandBridge::ParsedCall> CommandBridge::read_call(std::string_view call_json) {
  KORVEL_ASSIGN_OR_RETURN(CommandCall call, read_command_call(call_json));
  return ParsedCall{std::move(call.name), std::move(call.arguments)};
}

void CommandBridge::run_call(Result<ParsedCall> call, const RecordWriteLane::Place& place,
                             const std::shared_ptr<PendingReply>& pending,
                             const std::shared_ptr<OrderedCommandDispatcher>& dispatcher,
                             const std::weak_ptr<GtkShellWindow>& window) {
  auto answer = [pending](Result<std::string> outcome) {
    on_main_thread(
        [pending, outcome = std::move(outcome)]() mutable { pending->answer(std::move(outcome)); });
  };
  if (!call) {
    answer(call.failure());
    return;
  }
  ParsedCall& parsed = call.value();
  if (is_builtin_command(parsed.name)) {
    // The built-in facilities reach the window, so they run on the main thread.
    on_main_thread([pending, parsed = std::move(parsed), window] {
      pending->answer(run_builtin_command(parsed.name, parsed.arguments.value, window.lock()));
    });
    return;
  }
  // Dispatched from the thread that parsed: after the main loop has ended, a record write
  // received before still reaches the lane that the exit waits for.
  const bool taken = dispatcher->dispatch(place, parsed.name, std::move(parsed.arguments), answer);
  if (!taken) {
    answer(failure("command " + parsed.name + " not found"));
  }
}

void CommandBridge::handle_emit(const MessageText& emit_json) {
  prepare_then_finish(
      emit_json.view.size(), [emit_json] { return read_emit(emit_json.view); },
      [window = window_, out = out_](EmitOutcome outcome) {
        on_main_thread([window, out, outcome = std::move(outcome)] {
          if (!outcome.dropped_line.empty()) {
            out(outcome.dropped_line);
            return;
          }
          if (auto target = window.lock(); target && outcome.emit) {
            target->deliver_app_event(outcome.emit->event, outcome.emit->payload_json);
          }
        });
      });
}

CommandBridge::EmitOutcome CommandBridge::read_emit(std::string_view emit_json) {
  if (Status limits = check_event_emit_limits(emit_json); !limits) {
    return {std::nullopt, limits.error()};
  }
  auto emitted = parse_json_document(emit_json);
  if (!emitted || !emitted->value.is_object() || !emitted->value.contains("event") ||
      !emitted->value["event"].is_string()) {
    return {};
  }
  const nlohmann::json payload = emitted->value.value("payload", nlohmann::json());
  return {ParsedEmit{emitted->value["event"].get<std::string>(),
                     payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
          ""};
}

template <typename Prepare, typename Finish>
void CommandBridge::prepare_then_finish(std::size_t message_size, Prepare prepare, Finish finish) {
  if (message_size <= kMainThreadMessageBytes) {
    finish(prepare());
    return;
  }
  run_on_worker_thread(
      [prepare = std::move(prepare), finish = std::move(finish)]() mutable { finish(prepare()); });
}

}  // namespace korvel::gtk
