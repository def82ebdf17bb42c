// The product binary's start-up while the icon sheet's server stalls.

#include <cstdio>
#include <vector>

#include "sections/section.h"
#include "statistics.h"
#include "support/silent_server.h"
#include "watched_start.h"

namespace korvel::bench {
namespace {

constexpr int kStalledRuns = 3;

struct StalledStarts {
  std::vector<double> shown_ms;
  int held_connections = 0;
};

// The product binary with the system's proxy (https_proxy, which the web engine's network
// process honours) at a loopback port that accepts every connection and never answers.
Result<StalledStarts> measure_stalled_starts(const testing::ScreenReader& screen) {
  // Opened before the first start and kept for the whole series, because each start is pointed at
  // its port; without that port there is nothing to measure.
  testing::SilentServer proxy(testing::SilentServer::Kind::kStalls);
  if (!proxy.ok()) {
    return failure("cannot open the stalling proxy's port");
  }
  StalledStarts starts;
  for (int run = 0; run < kStalledRuns; ++run) {
    // Both spellings are set, since programs differ in which one they read. A start that fails
    // returns at once, and the samples gathered so far are dropped.
    KORVEL_ASSIGN_OR_RETURN(StartSample sample, measure_start(KORVEL_BINARY, screen,
                                                              {"https_proxy=" + proxy.url(),
                                                               "HTTPS_PROXY=" + proxy.url()}));
    starts.shown_ms.push_back(sample.shown_ms);
  }
  // One count for the whole series, read after the last start, so it cannot tell which of the runs
  // reached the proxy.
  starts.held_connections = proxy.connections();
  return starts;
}

void print_stalled(const StalledStarts& starts) {
  const double shown = median(starts.shown_ms);
  std::printf(
      "\nIcon sheet's server stalling: the product binary with https_proxy at a loopback port "
      "that accepts\n  and never answers (%d connections held), exec to the dashboard on the "
      "display\n",
      starts.held_connections);
  // A fast median passes only if something connected: 900 ms with no connection held misses the
  // target, because the stall was never put to the test. With three runs the median is the middle
  // one, so 700, 900 and 2500 ms give 900.
  std::printf("  median %.0f ms (target < 2000 ms, %s); each run (ms):", shown,
              verdict(shown < 2000 && starts.held_connections > 0));
  for (double run : starts.shown_ms) {
    std::printf(" %.0f", run);
  }
  std::printf("\n");
  if (starts.held_connections == 0) {
    std::printf("  no request reached the proxy: this run did not stall the sheet\n");
  }
}

}  // namespace

Section stalled_section() {
  return {.name = "stalled",
          .title = "Icon sheet's server stalling",
          .run = [](const BenchContext& context) {
            return printed(measure_stalled_starts(*context.screen), print_stalled);
          }};
}

}  // namespace korvel::bench
