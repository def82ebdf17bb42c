#include "page_stages.h"

#include <memory>

namespace korvel::bench {
namespace {

constexpr char kStageRecorder[] = R"JS((() => {
  const stages = (window.__benchStages = {});
  const at = (name) => { stages[name] ??= performance.now(); };
  let deviceCall = null;
  const read = (event) => {
    try { return JSON.parse(event.detail); } catch { return null; }
  };
  window.addEventListener("korvel:invoke", (event) => {
    const call = read(event);
    if (deviceCall === null && call?.cmd === "get_device_info") {
      deviceCall = call.id;
      at("deviceInfoAsked");
    }
  }, true);
  window.addEventListener("korvel:reply", (event) => {
    if (deviceCall !== null && read(event)?.id === deviceCall) at("deviceInfoAnswered");
  }, true);
  const observer = new MutationObserver(() => {
    if (document.querySelector(".particles > *")) {
      at("takenOver");
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
  // The frames of the first second after the first one: how smoothly the entrance is drawn.
  const frames = (stages.frames = []);
  const frame = (now) => {
    frames.push(now);
    if (now - frames[0] < 1000) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();)JS";

constexpr char kStageReport[] = R"JS(
const painted = performance.now();
// The stages after the first paint (the take-over, the device information) come in meanwhile.
await new Promise((resolve) => setTimeout(resolve, 1500));
const navigation = performance.getEntriesByType("navigation")[0];
const named = (type) => Object.fromEntries(
    performance.getEntriesByType(type).map((entry) => [entry.name, entry.startTime]));
const paints = named("paint");
const marks = named("mark");
const stages = window.__benchStages ?? {};
return {
  timeOrigin: performance.timeOrigin,
  documentAnswered: navigation?.responseEnd ?? null,
  documentParsed: navigation?.domInteractive ?? null,
  firstPaint: paints["first-paint"] ?? null,
  firstContentfulPaint: paints["first-contentful-paint"] ?? null,
  scriptRunning: marks["korvel:script-running"] ?? null,
  takeOverBegins: marks["korvel:take-over"] ?? null,
  domContentLoaded: navigation?.domContentLoadedEventEnd ?? null,
  takenOver: stages.takenOver ?? null,
  deviceInfoAsked: stages.deviceInfoAsked ?? null,
  deviceInfoAnswered: stages.deviceInfoAnswered ?? null,
  loaded: navigation?.loadEventEnd || null,
  frames: stages.frames ?? [],
  painted,
};
)JS";

}  // namespace

void add_stage_recorder(WebKitUserContentManager* manager) {
  WebKitUserScript* script =
      webkit_user_script_new(kStageRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void report_stages(WebKitWebView* view, std::function<void(const std::string& json)> done) {
  webkit_web_view_call_async_javascript_function(
      view, kStageReport, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const std::string&)>> done(
            static_cast<std::function<void(const std::string&)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          if (error != nullptr) {
            g_error_free(error);
          }
          (*done)("");
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*done)(json != nullptr ? json : "");
        g_free(json);
        g_object_unref(value);
      },
      new std::function<void(const std::string&)>(std::move(done)));
}

}  // namespace korvel::bench
