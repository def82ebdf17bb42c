/*
 * Carries messages from the page's script to the core bridge and the answers back. Installing
 * registers the handler and injects the bridge script into the same script world. Each message
 * then reaches on_message, which pairs its text with a reply object and passes both to the
 * PageMessageBridge, which answers through that object.
 */
#include "platform/gtk/command_bridge.h"

#include "platform/gtk/packed_page_pattern.h"
#include "shell/bridge_script.h"

namespace korvel::gtk {
namespace {

// The engine's reply object with the script context its answer is made in.
class WebKitPageReply : public PageReply {
 public:
  // Both are borrowed from the signal's arguments, so a reference to each is taken here; the
  // answer can then be given after on_message has returned.
  WebKitPageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  WebKitPageReply(const WebKitPageReply&) = delete;
  WebKitPageReply& operator=(const WebKitPageReply&) = delete;
  ~WebKitPageReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // The page's promise is rejected with the error text or resolved with the string. Both go over
  // as C strings, so text after an embedded NUL would be cut off.
  void answer(Result<std::string> outcome) override {
    if (!outcome) {
      webkit_script_message_reply_return_error_message(reply_, outcome.error().c_str());
      return;
    }
    JSCValue* value = jsc_value_new_string(context_, outcome->c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  void acknowledge() override {
    JSCValue* null_value = jsc_value_new_null(context_);
    webkit_script_message_reply_return_value(reply_, null_value);
    g_object_unref(null_value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

// The signal holds a bare `this`, so it is disconnected before the object goes. The manager is
// null when install() never ran.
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
  // The detail after "::" must equal kBridgeHandler, or the signal never reaches on_message.
  g_signal_connect(manager, "script-message-with-reply-received::korvel", G_CALLBACK(on_message),
                   this);
  const std::string pattern = packed_page_pattern();
  // The list ends with a null and borrows the characters of `pattern`, which must live until the
  // script is made.
  const char* allow_list[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto page_reply = std::make_unique<WebKitPageReply>(reply, jsc_value_get_context(message));
  std::optional<PageMessage> text;
  if (jsc_value_is_string(message)) {
    // Converting the message is the one step that must stay on the main thread; the text is
    // not copied again on its way to the parser.
    std::shared_ptr<const char> raw(jsc_value_to_string(message),
                                    [](const char* owned) { g_free(const_cast<char*>(owned)); });
    // The view points into the buffer that `raw` owns, so the two travel together. A message that
    // is no string leaves `text` empty and is still passed on, with its reply.
    text = PageMessage{raw, std::string_view(raw.get())};
  }
  static_cast<CommandBridge*>(self)->bridge_.receive(std::move(text), std::move(page_reply));
  return TRUE;
}

}  // namespace korvel::gtk
