#include "platform/gtk/command_bridge.h"

#include "json_document.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/builtin_commands.h"
#include "platform/gtk/main_thread.h"

namespace korvel::gtk {
namespace {

constexpr char kPackedPageAllowList[] = "korvel://localhost/*";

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

}  // namespace

CommandBridge::CommandBridge(std::shared_ptr<CommandDispatcher> dispatcher,
                             std::weak_ptr<GtkShellWindow> window)
    : dispatcher_(std::move(dispatcher)), window_(std::move(window)) {}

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
  char* raw = jsc_value_to_string(message);
  std::string text(raw);
  g_free(raw);
  const std::size_t newline = text.find('\n');
  const std::string kind = text.substr(0, newline);
  const std::string body = newline == std::string::npos ? "" : text.substr(newline + 1);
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

void CommandBridge::handle_invoke(const std::string& call_json, WebKitScriptMessageReply* reply,
                                  JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(reply, context);
  auto call = parse_json_document(call_json);
  if (!call || !call->value.is_object() || !call->value.contains("cmd") ||
      !call->value["cmd"].is_string()) {
    pending->answer(failure("malformed command call"));
    return;
  }
  const std::string name = call->value["cmd"].get<std::string>();
  JsonDocument arguments{nlohmann::json::object(), {}};
  if (call->value.contains("args")) {
    arguments = call->member("args");
  }
  if (is_builtin_command(name)) {
    pending->answer(run_builtin_command(name, arguments.value, window_.lock()));
    return;
  }
  const bool taken = dispatcher_->dispatch(name, std::move(arguments), [pending](auto outcome) {
    run_on_main_thread(
        [pending, outcome = std::move(outcome)]() mutable { pending->answer(std::move(outcome)); });
  });
  if (!taken) {
    pending->answer(failure("command " + name + " not found"));
  }
}

void CommandBridge::handle_emit(const std::string& emit_json) {
  auto emitted = parse_json_document(emit_json);
  if (!emitted || !emitted->value.is_object() || !emitted->value.contains("event") ||
      !emitted->value["event"].is_string()) {
    return;
  }
  const nlohmann::json payload = emitted->value.value("payload", nlohmann::json());
  if (auto window = window_.lock()) {
    window->deliver_app_event(
        emitted->value["event"].get<std::string>(),
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace korvel::gtk
