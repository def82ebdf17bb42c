// The bridge's round trip, timed by the page in the in-process harness.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "painted_harness.h"
#include "sections/section.h"
#include "statistics.h"

namespace korvel::bench {
namespace {

constexpr int kRoundTripCalls = 2000;  // set in the page script as well
// The page times up to kRoundTripCalls sequential calls in each series, for at most 20 s (its
// budget, set in the harness); fewer than this many calls is no figure.
constexpr int kRoundTripMinCalls = 100;
constexpr auto kRoundTripLimit = std::chrono::seconds(150);

// Figures of one series of sequential calls, from the clock readings around them.
struct CallSeries {
  int calls = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  // The same calls in consecutive groups, each call timed as its group's mean: readable when
  // the page's clock is coarser than one call.
  double group_median_ms = 0;
  double group_p99_ms = 0;
  double total_ms = 0;
};

constexpr int kGroup = 20;

// `stamps` holds the clock reading before the first call and after each call.
Result<CallSeries> call_series(const std::vector<double>& stamps) {
  if (stamps.size() < static_cast<std::size_t>(kRoundTripMinCalls) + 1) {
    return failure("the page timed only " + std::to_string(stamps.size()) +
                   " points within its budget, fewer than " +
                   std::to_string(kRoundTripMinCalls + 1));
  }
  std::vector<double> calls;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    calls.push_back(stamps[i] - stamps[i - 1]);
  }
  std::vector<double> groups;
  for (std::size_t i = kGroup; i < stamps.size(); i += kGroup) {
    groups.push_back((stamps[i] - stamps[i - kGroup]) / kGroup);
  }
  CallSeries series;
  series.calls = static_cast<int>(calls.size());
  series.median_ms = median(calls);
  series.p99_ms = percentile(calls, 99);
  series.max_ms = *std::max_element(calls.begin(), calls.end());
  series.group_median_ms = median(groups);
  series.group_p99_ms = percentile(groups, 99);
  series.total_ms = stamps.back() - stamps.front();
  return series;
}

struct RoundTrips {
  double resolution_ms = 0;
  CallSeries running;
  double concurrent_ms = 0;
  CallSeries paused;
};

Result<RoundTrips> measure_round_trips() {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<PaintedHarness> harness,
                          start_painted_harness("round-trip"));
  Child& child = harness->child;
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line("round-trip", kRoundTripLimit));
  const std::string prefix = "round-trip ";
  if (line.compare(0, prefix.size(), prefix) != 0) {
    return failure("the page's calls failed: " + line);
  }
  try {
    const nlohmann::json figures = nlohmann::json::parse(line.substr(prefix.size()));
    RoundTrips result;
    result.resolution_ms = figures.at("resolution").get<double>();
    KORVEL_ASSIGN_OR_RETURN(result.running,
                            call_series(figures.at("running").get<std::vector<double>>()));
    result.concurrent_ms = figures.at("concurrentMs").get<double>();
    KORVEL_ASSIGN_OR_RETURN(result.paused,
                            call_series(figures.at("paused").get<std::vector<double>>()));
    return result;
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("unreadable figures from the page: ") + error.what());
  }
}

// The median checked against the target is the per-call one when the clock resolves a call
// well, else the per-group one.
void print_series(const char* label, const CallSeries& series, double resolution_ms) {
  const double checked =
      resolution_ms * 10 <= series.median_ms ? series.median_ms : series.group_median_ms;
  std::printf("  %s: median %.3f ms (target < 0.5 ms, %s), %d calls, %.0f calls/s\n", label,
              checked, verdict(checked < 0.5), series.calls,
              series.calls / (series.total_ms / 1000));
  std::printf("    per call:  median %.3f ms, p99 %.3f ms, max %.3f ms\n", series.median_ms,
              series.p99_ms, series.max_ms);
  std::printf("    per %d:    median %.3f ms, p99 %.3f ms\n", kGroup, series.group_median_ms,
              series.group_p99_ms);
}

void print_round_trips(const RoundTrips& trips) {
  std::printf(
      "\nBridge round trip (in-process harness: the program built through its library): "
      "load_local_time_data\n  called from the page's own world, up to %d calls in a row "
      "(at most 20 s a series)\n  "
      "(performance.now() resolution %.3f ms; \"per %d\" times each call as the mean "
      "of %d in a row)\n",
      kRoundTripCalls, trips.resolution_ms, kGroup, kGroup);
  print_series("as the page runs", trips.running, trips.resolution_ms);
  print_series("page animations paused", trips.paused, trips.resolution_ms);
  std::printf(
      "  %d calls in flight at once (as the page runs): all answered in %.1f ms, %.0f calls/s\n",
      kRoundTripCalls, trips.concurrent_ms, kRoundTripCalls / (trips.concurrent_ms / 1000));
}

}  // namespace

Section round_trip_section() {
  return {.name = "round-trip", .title = "Bridge round trip", .run = [](const BenchContext&) {
            return printed(measure_round_trips(), print_round_trips);
          }};
}

}  // namespace korvel::bench
