#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "base/result.h"

namespace korvel::testing {

// The command call wrapper the packed page uses, put before a test's page script so that it can
// `invoke` commands as the dashboard does, answered through "korvel:reply".
inline constexpr char kPageInvokeHelper[] = R"JS(
const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
  const id = "test-" + Math.random();
  const onReply = (event) => {
    const reply = JSON.parse(event.detail);
    if (reply.id !== id) return;
    window.removeEventListener("korvel:reply", onReply);
    if (reply.ok) resolve(reply.value); else reject(reply.error);
  };
  window.addEventListener("korvel:reply", onReply);
  const taken = !window.dispatchEvent(new CustomEvent("korvel:invoke", {
    detail: JSON.stringify({ id, cmd, args }), cancelable: true }));
  if (!taken) {
    window.removeEventListener("korvel:reply", onReply);
    reject("no bridge");
  }
});
)JS";

// The outcome of a page script started with start_page_script: its value as JSON text, or the
// engine's error. Empty until the script has finished.
struct ScriptOutcome {
  std::optional<Result<std::string>> result;
};

inline void on_page_script_done(GObject* source, GAsyncResult* async_result, gpointer data) {
  auto* outcome = static_cast<ScriptOutcome*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          async_result, &error);
  if (value == nullptr) {
    outcome->result = failure(error ? error->message : "unknown script failure");
    if (error) {
      g_error_free(error);
    }
    return;
  }
  char* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
  outcome->result = std::string(json ? json : "null");
  g_free(json);
  g_object_unref(value);
}

// Starts `body` as an async function in `view`'s page, with `invoke` defined; `outcome` is
// filled on the main loop. REQUIRES: `outcome` outlives the script.
inline void start_page_script(WebKitWebView* view, const std::string& body,
                              ScriptOutcome* outcome) {
  const std::string function = std::string(kPageInvokeHelper) + body;
  webkit_web_view_call_async_javascript_function(view, function.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_page_script_done, outcome);
}

}  // namespace korvel::testing
