// How long the main loop stalls while the page sends the largest call the bridge accepts (just
// under 8 MiB) and a call nested 200,000 levels deep, which the bridge refuses. A 1 ms timer on
// the main loop records the longest gap between its ticks; the window's rendering and input
// run on that loop, so the gap is how long the window stops answering. The program is built
// through the library as the end-to-end tests build it (software rendering, a temporary home),
// which runs the same bridge code as the product.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/app_harness.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct StallProbe {
  Clock::time_point last = Clock::now();
  double longest_ms = 0;

  void reset() {
    last = Clock::now();
    longest_ms = 0;
  }
  static gboolean tick(gpointer data) {
    auto* probe = static_cast<StallProbe*>(data);
    const auto now = Clock::now();
    probe->longest_ms = std::max(
        probe->longest_ms, std::chrono::duration<double, std::milli>(now - probe->last).count());
    probe->last = now;
    return G_SOURCE_CONTINUE;
  }
};

constexpr char kLargeSave[] = R"JS(
const record = { device_id: "bench", sessions: [], last_sync: 1, total_unsync_time: 0,
                 x: "p".repeat(8 * 1024 * 1024 - 400) };
await invoke("save_local_time_data", { timeData: record });
return "stored";
)JS";

constexpr char kDeepSave[] = R"JS(
const depth = 200000;
const text = '{"id":"deep","cmd":"save_local_time_data","args":{"timeData":' +
             "[".repeat(depth) + "]".repeat(depth) + "}}";
return await new Promise((resolve) => {
  window.addEventListener("korvel:reply", (event) => resolve(JSON.parse(event.detail).error),
                          { once: true });
  window.dispatchEvent(new CustomEvent("korvel:invoke", { detail: text, cancelable: true }));
});
)JS";

int run() {
  testing::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "bench: no display and Xvfb could not be started\n");
    return 1;
  }
  testing::AppHarness harness;
  if (!harness.wait_for_first_time_record()) {
    std::fprintf(stderr, "bench: the dashboard did not come up\n");
    return 1;
  }
  StallProbe probe;
  const guint timer = g_timeout_add(1, &StallProbe::tick, &probe);
  std::printf("Main-loop stall while the page sends a message (longest gap of a 1 ms timer)\n");

  probe.reset();
  harness.pump(std::chrono::seconds(2));
  std::printf("  %-44s %8.1f ms\n", "idle, for comparison", probe.longest_ms);

  for (const auto& [label, script] : {std::pair{"8 MiB argument, stored", kLargeSave},
                                      std::pair{"200,000 levels deep, refused", kDeepSave}}) {
    harness.pump(std::chrono::milliseconds(500));
    probe.reset();
    auto outcome = harness.run_page_script(script, std::chrono::seconds(120));
    if (!outcome) {
      std::fprintf(stderr, "bench: %s: %s\n", label, outcome.error().c_str());
      g_source_remove(timer);
      return 1;
    }
    std::printf("  %-44s %8.1f ms   (answer %s)\n", label, probe.longest_ms, outcome->c_str());
  }
  g_source_remove(timer);
  return 0;
}

}  // namespace
}  // namespace korvel::bench

int main() {
  return korvel::bench::run();
}
