// The program built through the library as its own start-up builds it, with software rendering
// and a paint probe added before the page loads. It prints "painted" once the dashboard has
// been rendered. With the argument "round-trip" it then times bridge calls from the page and
// prints "round-trip " followed by the figures as JSON. It runs until it is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/application.h"
#include "config/settings.h"
#include "embedded_assets.h"
#include "paint_probe.h"
#include "platform/gtk/gtk_shell.h"

namespace {

// Runs in the page's own world, where the page's command wrapper runs, and calls through the
// same DOM events. One reply listener for all calls keeps many calls in flight cheap.
constexpr char kRoundTripScript[] = R"JS(
const command = "load_local_time_data";
const pending = new Map();
let next = 0;
const onReply = (event) => {
  const reply = JSON.parse(event.detail);
  const call = pending.get(reply.id);
  if (call === undefined) return;
  pending.delete(reply.id);
  if (reply.ok) call.resolve(reply.value); else call.reject(new Error(reply.error));
};
const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
  const id = "bench-" + next++;
  pending.set(id, { resolve, reject });
  const taken = !window.dispatchEvent(new CustomEvent("korvel:invoke", {
    detail: JSON.stringify({ id, cmd, args }), cancelable: true }));
  if (!taken) {
    pending.delete(id);
    reject(new Error("no bridge"));
  }
});
window.addEventListener("korvel:reply", onReply);
// Times `calls` sequential calls: the clock reading before the first and after each one.
const timeSequentialCalls = async () => {
  const stamps = [performance.now()];
  for (let i = 0; i < calls; ++i) {
    await invoke(command);
    stamps.push(performance.now());
  }
  return stamps;
};
try {
  let resolution = Infinity;
  for (let i = 0; i < 20; ++i) {
    const start = performance.now();
    let now;
    while ((now = performance.now()) === start) {}
    resolution = Math.min(resolution, now - start);
  }
  // A stored record of typical size, so that loading reads and converts a real file.
  const sessions = Array.from({ length: 20 }, (_, i) =>
      ({ start_time: 1700000000 + i * 3600, end_time: 1700001800 + i * 3600, duration: 1800 }));
  await invoke("save_local_time_data", { timeData: { device_id: "bench", sessions,
      last_sync: 1700000000, total_unsync_time: 36000 } });
  for (let i = 0; i < 200; ++i) await invoke(command);

  // As the page runs, its animations going.
  const running = await timeSequentialCalls();

  const concurrentStart = performance.now();
  await Promise.all(Array.from({ length: calls }, () => invoke(command)));
  const concurrentMs = performance.now() - concurrentStart;

  // Again with the page's animations paused: what the bridge costs without rendering work.
  for (const animation of document.getAnimations()) animation.pause();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const paused = await timeSequentialCalls();
  return { resolution, running, concurrentMs, paused };
} finally {
  window.removeEventListener("korvel:reply", onReply);
}
)JS";

void on_round_trips_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    std::printf("round-trip-failed %s\n", error ? error->message : "unknown failure");
    if (error) {
      g_error_free(error);
    }
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("round-trip %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

void run_round_trips(WebKitWebView* view) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "calls", g_variant_new_int32(2000));
  webkit_web_view_call_async_javascript_function(view, kRoundTripScript, -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, on_round_trips_done, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool round_trips = argc > 1 && std::strcmp(argv[1], "round-trip") == 0;

  korvel::ApplicationSettings settings;
  settings.base_url = korvel::settings::kPlatformBaseUrl;
  settings.assets = &korvel::embedded_asset_table();
  settings.hardware_acceleration = false;
  settings.out = [](std::string_view) {};  // standard output carries the figures
  auto app = korvel::Application::create(std::move(settings));
  if (!app) {
    std::fprintf(stderr, "the application did not start: %s\n", app.error().c_str());
    return 1;
  }
  // The page is requested during start() but is served only once the loop runs, so the probe
  // added right after it is in place before the page's document begins.
  app.value()->start();
  WebKitWebView* view = app.value()->shell().main_web_view();
  korvel::bench::install_paint_probe(webkit_web_view_get_user_content_manager(view),
                                     ".dashboard-container", [view, round_trips] {
                                       std::printf("painted\n");
                                       std::fflush(stdout);
                                       if (round_trips) {
                                         run_round_trips(view);
                                       }
                                     });
  gtk_main();
  return 0;
}
