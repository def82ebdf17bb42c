/*
 * Injects a script that posts a message once an element has been rendered, and turns that message
 * into a single native callback. The handler is registered and connected before the script is
 * added, so no message can arrive unheard.
 */
#include "paint_probe.h"

namespace korvel::bench {
namespace {

// The script and the signal's detail spell this name out too; all three must change together.
constexpr char kHandler[] = "benchPainted";

std::string probe_script(const std::string& selector) {
  // The selector is pasted unescaped between double quotes, so it must hold no double quote,
  // backslash or line break.
  return R"JS((() => {
  const selector = ")JS" +
         selector + R"JS(";
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
      window.webkit.messageHandlers.benchPainted.postMessage("painted")));
  if (document.querySelector(selector)) {
    painted();
    return;
  }
  const observer = new MutationObserver(() => {
    if (document.querySelector(selector)) {
      observer.disconnect();
      painted();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();)JS";
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* on_painted = static_cast<std::function<void()>*>(data);
  if (*on_painted) {
    // Emptied before the call, so that a further message, as after a reload, finds nothing to run.
    auto once = std::move(*on_painted);
    *on_painted = nullptr;
    once();
  }
}

}  // namespace

void install_paint_probe(WebKitUserContentManager* manager, const std::string& selector,
                         std::function<void()> on_painted) {
  webkit_user_content_manager_register_script_message_handler(manager, kHandler);
  // The connection owns the heap copy and deletes it when the handler is disconnected.
  g_signal_connect_data(
      manager, "script-message-received::benchPainted", G_CALLBACK(on_message),
      new std::function<void()>(std::move(on_painted)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
  const std::string source = probe_script(selector);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace korvel::bench
