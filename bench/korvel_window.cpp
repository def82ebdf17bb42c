// The in-process harness of the bridge figures: the program built through the library as its
// own start-up builds it (the same acceleration rule included), with a paint probe added before
// the page loads. It prints "painted" once the dashboard has been rendered. With the argument
// "round-trip" it then times bridge calls from the page and prints "round-trip " followed by the
// figures as JSON. With the argument "activity" it then runs the page's activity phases (see
// kActivityBody below), printing "begin <phase>" and "end <phase>" at their edges, so that the
// driver can read the processes' CPU time there, and "result <phase> " with the figures as JSON.
// With the argument "stages" it prints "stages " followed by where its start went, as JSON: its
// own start's moments, each packed file's first answer, and the page's stages. It runs until it
// is ended.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "config/settings.h"
#include "page/asset_server.h"
#include "page/embedded_assets.h"
#include "page_stages.h"
#include "paint_probe.h"
#include "platform/gtk/gtk_shell.h"
#include "shell/shell.h"

namespace {

// Command calls as the page makes them, through the bridge's DOM events. One reply listener for
// all calls keeps many calls in flight cheap. Both page scripts below start with it.
constexpr char kInvokeHelper[] = R"JS(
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
)JS";

// Runs in the page's own world, where the page's command wrapper runs, and calls through the
// same DOM events. One reply listener for all calls keeps many calls in flight cheap.
constexpr char kRoundTripBody[] = R"JS(
// Times up to `calls` sequential calls, for at most `budgetMs`: the clock reading before the
// first and after each one. On a loaded machine whose page renders each frame in software, a
// call can wait for a frame, and a fixed count would take minutes.
const timeSequentialCalls = async () => {
  const stamps = [performance.now()];
  for (let i = 0; i < calls && stamps[stamps.length - 1] - stamps[0] < budgetMs; ++i) {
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
  const warmUntil = performance.now() + budgetMs / 4;
  for (let i = 0; i < 200 && performance.now() < warmUntil; ++i) await invoke(command);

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

// The longest a series of sequential calls runs; the bench driver waits for three of them.
constexpr int kRoundTripBudgetMs = 20000;

const std::string& round_trip_script() {
  static const std::string script = std::string(kInvokeHelper) + kRoundTripBody;
  return script;
}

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
  g_variant_builder_add(&arguments, "{sv}", "budgetMs", g_variant_new_int32(kRoundTripBudgetMs));
  webkit_web_view_call_async_javascript_function(view, round_trip_script().c_str(), -1,
                                                 g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, on_round_trips_done, nullptr);
}

// One phase of page activity for `durationMs`: `load_local_time_data` every `callEveryMs`,
// each call timed from the call to its answer, and, when `eventsPerSecond` is above zero, that
// many synthetic mousemove events on the page's body, which reach the device script's listener
// on the document, which emits "user-activity" once for each. Timers are clamped to a few
// milliseconds after a few rounds, so each round dispatches all events due by then: the rate
// holds on average, not event by event.
constexpr char kActivityBody[] = R"JS(
try {
  const sessions = Array.from({ length: 20 }, (_, i) =>
      ({ start_time: 1700000000 + i * 3600, end_time: 1700001800 + i * 3600, duration: 1800 }));
  await invoke("save_local_time_data", { timeData: { device_id: "bench", sessions,
      last_sync: 1700000000, total_unsync_time: 36000 } });
  const total = Math.round(eventsPerSecond * durationMs / 1000);
  const delays = [];
  const calls = [];
  let failures = 0;
  let emitted = 0;
  let largestBatch = 0;
  const target = document.body || document.documentElement;
  const dispatchUpTo = (due) => {
    largestBatch = Math.max(largestBatch, due - emitted);
    for (; emitted < due; ++emitted) {
      target.dispatchEvent(new MouseEvent("mousemove", {
        bubbles: true, clientX: emitted % 640, clientY: 200, view: window }));
    }
  };
  const start = performance.now();
  await new Promise((resolve) => {
    const caller = setInterval(() => {
      const sent = performance.now();
      calls.push(invoke(command).then(() => delays.push(performance.now() - sent),
                                      () => { ++failures; }));
    }, callEveryMs);
    const storm = total === 0 ? null : setInterval(() => {
      dispatchUpTo(Math.min(total,
          Math.floor((performance.now() - start) * eventsPerSecond / 1000)));
    }, 1);
    setTimeout(() => {
      clearInterval(caller);
      if (storm !== null) clearInterval(storm);
      dispatchUpTo(total);
      resolve();
    }, durationMs);
  });
  const elapsedMs = performance.now() - start;
  await Promise.all(calls);
  return { emitted, largestBatch, elapsedMs, delays, failures };
} finally {
  window.removeEventListener("korvel:reply", onReply);
}
)JS";

const std::string& activity_script() {
  static const std::string script = std::string(kInvokeHelper) + kActivityBody;
  return script;
}

constexpr guint kPhaseMs = 10000;
constexpr guint kCallEveryMs = 50;
constexpr int kStormEventsPerSecond = 1000;
// After the page's phase ends, emits still on their way to the UI process are given this long
// before the native listener's count is read.
constexpr guint kDrainMs = 1000;

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void after(guint milliseconds, std::function<void()> job) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `body` as an async function in the page's world; `done` gets its value as JSON, or null
// with the failure printed.
void call_in_page(WebKitWebView* view, const char* body, GVariant* arguments,
                  std::function<void(const char* json)> done) {
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const char*)>> done(
            static_cast<std::function<void(const char*)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          print_line(std::string("activity-failed ") +
                     (error ? error->message : "unknown failure"));
          if (error) {
            g_error_free(error);
          }
          (*done)(nullptr);
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*done)(json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      new std::function<void(const char*)>(std::move(done)));
}

// The activity phases in order, on the main thread: calls alone (the reference for the storm),
// calls with the storm, then nothing at all; then the page's animations are paused and the
// three run again, nothing first. The animations' rendering makes the page's main thread late
// by tens of milliseconds, which hides what the storm itself costs.
class ActivityRun : public std::enable_shared_from_this<ActivityRun> {
 public:
  explicit ActivityRun(WebKitWebView* view) : view_(view) {}

  // Called for every "user-activity" event that reaches the native side.
  void count_event() { ++received_; }

  void start() { wait_for_injection(); }

 private:
  // The device script is handed over once the first document has loaded; it stores the device
  // id in the session storage when it runs.
  void wait_for_injection() {
    auto self = shared_from_this();
    call_in_page(view_, "return sessionStorage.getItem(\"zarn_device_id\");", nullptr,
                 [self](const char* json) {
                   if (json == nullptr) {
                     return;
                   }
                   if (std::strcmp(json, "null") == 0) {
                     after(100, [self] { self->wait_for_injection(); });
                     return;
                   }
                   print_line("injected");
                   // Whatever the start-up still does settles before the first phase.
                   after(2000, [self] {
                     self->run_page_phase("calls", 0, [self] {
                       self->run_page_phase("storm", kStormEventsPerSecond,
                                            [self] { self->run_idle_phases(); });
                     });
                   });
                 });
  }

  void run_page_phase(const std::string& name, int events_per_second, std::function<void()> then) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "eventsPerSecond",
                          g_variant_new_int32(events_per_second));
    g_variant_builder_add(&arguments, "{sv}", "durationMs", g_variant_new_int32(kPhaseMs));
    g_variant_builder_add(&arguments, "{sv}", "callEveryMs", g_variant_new_int32(kCallEveryMs));
    const std::uint64_t received_before = received_;
    print_line("begin " + name);
    auto self = shared_from_this();
    call_in_page(view_, activity_script().c_str(), g_variant_builder_end(&arguments),
                 [self, name, received_before, then = std::move(then)](const char* json) {
                   if (json == nullptr) {
                     return;
                   }
                   print_line("end " + name);
                   after(kDrainMs, [self, name, received_before, then, page = std::string(json)] {
                     print_line("result " + name + " {\"received\":" +
                                std::to_string(self->received_ - received_before) +
                                ",\"page\":" + page + "}");
                     then();
                   });
                 });
  }

  void run_idle_phases() {
    auto self = shared_from_this();
    print_line("begin idle");
    after(kPhaseMs, [self] {
      print_line("end idle");
      call_in_page(self->view_,
                   "const animations = document.getAnimations();"
                   "for (const animation of animations) animation.pause();"
                   "return animations.length;",
                   nullptr, [self](const char* paused) {
                     if (paused == nullptr) {
                       return;
                     }
                     print_line(std::string("result paused-animations ") + paused);
                     after(1000, [self] {
                       print_line("begin idle-paused");
                       after(kPhaseMs, [self] {
                         print_line("end idle-paused");
                         self->run_page_phase("calls-paused", 0, [self] {
                           self->run_page_phase("storm-paused", kStormEventsPerSecond, [] {});
                         });
                       });
                     });
                   });
    });
  }

  WebKitWebView* view_;
  std::uint64_t received_ = 0;
};

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Wall-clock moments of the harness's own start, in milliseconds since the epoch.
struct NativeStages {
  double main = 0;     // main() entered: the process is loaded
  double created = 0;  // the application built: display, shell, window
  double started = 0;  // the setup step run and the page asked for
};

// Each packed file answered by a fresh server, as the page scheme answers a file the first time
// (decompressed, then kept), in milliseconds, as a JSON object keyed like the table.
std::string cold_serving_ms() {
  std::string json = "{";
  for (const korvel::AssetFile& file : korvel::embedded_asset_table().files) {
    const korvel::AssetServer server(korvel::embedded_asset_table(),
                                     korvel::settings::kPlatformBaseUrl);
    const auto begin = std::chrono::steady_clock::now();
    const bool served = server.serve(file.key).ok();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    json += (json.size() > 1 ? ",\"" : "\"") + std::string(file.key) +
            "\":" + (served ? std::to_string(ms) : "null");
  }
  return json + "}";
}

void print_stages(WebKitWebView* view, const NativeStages& native) {
  korvel::bench::report_stages(view, [native](const std::string& page) {
    char times[160];
    std::snprintf(times, sizeof times, "\"main\":%.3f,\"created\":%.3f,\"started\":%.3f",
                  native.main, native.created, native.started);
    print_line(std::string("stages {\"native\":{") + times + ",\"serving\":" + cold_serving_ms() +
               "},\"page\":" + (page.empty() ? "null" : page) + "}");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool round_trips = argc > 1 && std::strcmp(argv[1], "round-trip") == 0;
  const bool activity = argc > 1 && std::strcmp(argv[1], "activity") == 0;
  const bool stages = argc > 1 && std::strcmp(argv[1], "stages") == 0;
  NativeStages native;
  native.main = epoch_ms();

  korvel::ApplicationSettings settings;
  settings.base_url = korvel::settings::kPlatformBaseUrl;
  settings.assets = &korvel::embedded_asset_table();
  settings.out = [](std::string_view) {};  // standard output carries the figures
  auto app = korvel::Application::create(std::move(settings));
  if (!app) {
    std::fprintf(stderr, "the application did not start: %s\n", app.error().c_str());
    return 1;
  }
  // The page is requested during start() but is served only once the loop runs, so the probe
  // added right after it is in place before the page's document begins.
  native.created = epoch_ms();
  app.value()->start();
  native.started = epoch_ms();
  WebKitWebView* view = app.value()->shell().main_web_view();
  std::shared_ptr<ActivityRun> activity_run;
  if (activity) {
    activity_run = std::make_shared<ActivityRun>(view);
    // Beside the program's own listener, which the setup step has added.
    app.value()->shell().window("main")->listen(
        "user-activity", [run = activity_run](const std::string&) { run->count_event(); });
  }
  if (stages) {
    korvel::bench::add_stage_recorder(webkit_web_view_get_user_content_manager(view));
  }
  korvel::bench::install_paint_probe(webkit_web_view_get_user_content_manager(view),
                                     ".dashboard-container",
                                     [view, round_trips, activity_run, stages, native] {
                                       std::printf("painted\n");
                                       std::fflush(stdout);
                                       if (stages) {
                                         print_stages(view, native);
                                       }
                                       if (round_trips) {
                                         run_round_trips(view);
                                       }
                                       if (activity_run) {
                                         activity_run->start();
                                       }
                                     });
  gtk_main();
  return 0;
}
