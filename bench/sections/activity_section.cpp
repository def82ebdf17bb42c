// The activity storm and the idle page, from the in-process harness.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "painted_harness.h"
#include "process_cpu.h"
#include "program_processes.h"
#include "sections/section.h"
#include "statistics.h"

namespace korvel::bench {
namespace {

// CPU time read at a phase edge of the activity run.
struct CpuReading {
  Clock::time_point at;
  double ui_s = 0;
  double web_s = 0;
};

// The difference between two CpuReadings. The shares are fractions of one core, so 0.5 s of CPU
// over 10 s is 0.05, and several busy threads or web processes can take a share above 1. A tick of
// 10 ms over 10 s is a step of 0.001.
struct PhaseCpu {
  double wall_s = 0;
  double ui_s = 0;
  double web_s = 0;

  double ui_share() const { return ui_s / wall_s; }
  double web_share() const { return web_s / wall_s; }
};

// What the page reported for one phase of calls, with or without the storm.
struct PagePhase {
  PhaseCpu cpu;
  // Events the page says it sent; print_storm takes the received ones from it to find the lost
  // ones.
  long emitted = 0;
  long received = 0;  // by the extra native listener
  long largest_batch = 0;
  long failures = 0;
  // The phase's length by the page's own clock, used only to print the duration; the CPU shares
  // use cpu.wall_s.
  double page_ms = 0;
  // One delay for each answered call. measure_page_phase refuses an empty list, which print_storm
  // relies on when it takes the largest.
  std::vector<double> delays_ms;
};

// The phases come in two sets, with the page's animations going and with them paused. Each storm
// is compared with the calls and the idle page of its own set, so that the cost of the animations
// is on both sides of the subtraction.
struct Activity {
  PagePhase calls;
  PagePhase storm;
  PhaseCpu idle;
  PhaseCpu idle_paused;
  long paused_animations = 0;
  PagePhase calls_paused;
  PagePhase storm_paused;
};

// Reads the UI process and the sum over the web processes. If one of them has gone the reading
// fails, since a sum without it could not be compared with the reading at the phase's other edge.
Result<CpuReading> read_cpu(pid_t ui, const std::vector<RelatedProcess>& web) {
  CpuReading reading;
  reading.at = Clock::now();
  const std::optional<double> ui_s = cpu_seconds(ui);
  if (!ui_s) {
    return failure("the UI process has gone");
  }
  reading.ui_s = *ui_s;
  for (const RelatedProcess& process : web) {
    const std::optional<double> web_s = cpu_seconds(process.pid);
    if (!web_s) {
      return failure("a web process has gone");
    }
    reading.web_s += *web_s;
  }
  return reading;
}

// Reads the CPU time at the child's "begin <phase>" and "end <phase>" lines.
Result<PhaseCpu> measure_phase(Child& child, const std::string& phase,
                               const std::vector<RelatedProcess>& web) {
  // Applies to each of the two waits separately, so it has to be longer than the phase itself,
  // which passes between the "begin" and "end" lines.
  constexpr auto kLimit = std::chrono::seconds(60);
  KORVEL_ASSIGN_OR_RETURN(std::string begun, child.read_line("begin " + phase, kLimit));
  (void)begun;
  // Taken directly after the line arrives, so that little work from outside the phase falls
  // between the two readings.
  KORVEL_ASSIGN_OR_RETURN(CpuReading begin, read_cpu(child.pid(), web));
  KORVEL_ASSIGN_OR_RETURN(std::string ended, child.read_line("end " + phase, kLimit));
  (void)ended;
  KORVEL_ASSIGN_OR_RETURN(CpuReading end, read_cpu(child.pid(), web));
  PhaseCpu cpu;
  cpu.wall_s = std::chrono::duration<double>(end.at - begin.at).count();
  cpu.ui_s = end.ui_s - begin.ui_s;
  cpu.web_s = end.web_s - begin.web_s;
  return cpu;
}

// Measures the CPU time first, then reads the "result" line that the child prints for the same
// phase: JSON after the prefix, with the native listener's count beside the page's own figures.
Result<PagePhase> measure_page_phase(Child& child, const std::string& phase,
                                     const std::vector<RelatedProcess>& web) {
  PagePhase result;
  KORVEL_ASSIGN_OR_RETURN(result.cpu, measure_phase(child, phase, web));
  const std::string prefix = "result " + phase + " ";
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line(prefix, std::chrono::seconds(30)));
  try {
    // A missing key, a value of the wrong type and malformed text all throw a json::exception,
    // which becomes a failure below instead of figures left at 0.
    const nlohmann::json figures = nlohmann::json::parse(line.substr(prefix.size()));
    const nlohmann::json& page = figures.at("page");
    result.received = figures.at("received").get<long>();
    result.emitted = page.at("emitted").get<long>();
    result.largest_batch = page.at("largestBatch").get<long>();
    result.failures = page.at("failures").get<long>();
    result.page_ms = page.at("elapsedMs").get<double>();
    result.delays_ms = page.at("delays").get<std::vector<double>>();
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("unreadable figures from the page: ") + error.what());
  }
  if (result.delays_ms.empty()) {
    return failure("no call of the " + phase + " phase was answered");
  }
  return result;
}

// Follows the harness through its run. The child decides when a phase begins and this function
// only waits for its lines, so the calls below must stay in the order in which the harness goes
// through the phases.
Result<Activity> measure_activity() {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<PaintedHarness> harness,
                          start_painted_harness("activity"));
  Child& child = harness->child;
  KORVEL_ASSIGN_OR_RETURN(std::string injected,
                          child.read_line("injected", std::chrono::seconds(30)));
  (void)injected;
  // The web processes are looked up once and the same list serves every phase. Should one of them
  // end during a measured phase, the run fails.
  std::vector<RelatedProcess> web;
  for (const RelatedProcess& process : descendants_of(child.pid())) {
    if (process.program == kWebProcess) {
      web.push_back(process);
    }
  }
  if (web.empty()) {
    return failure("no web process below the Korvel window");
  }
  Activity activity;
  KORVEL_ASSIGN_OR_RETURN(activity.calls, measure_page_phase(child, "calls", web));
  KORVEL_ASSIGN_OR_RETURN(activity.storm, measure_page_phase(child, "storm", web));
  KORVEL_ASSIGN_OR_RETURN(activity.idle, measure_phase(child, "idle", web));
  const std::string prefix = "result paused-animations ";
  KORVEL_ASSIGN_OR_RETURN(std::string paused, child.read_line(prefix, std::chrono::seconds(30)));
  // atol stops at the first character that is not a digit and gives 0 when there is no number.
  activity.paused_animations = std::atol(paused.c_str() + prefix.size());
  KORVEL_ASSIGN_OR_RETURN(activity.idle_paused, measure_phase(child, "idle-paused", web));
  KORVEL_ASSIGN_OR_RETURN(activity.calls_paused, measure_page_phase(child, "calls-paused", web));
  KORVEL_ASSIGN_OR_RETURN(activity.storm_paused, measure_page_phase(child, "storm-paused", web));
  // print_storm divides by the emitted events of both storms.
  if (activity.storm.emitted == 0 || activity.storm_paused.emitted == 0) {
    return failure("the page emitted no events");
  }
  return activity;
}

// One storm beside the same calls without it and beside the idle page, under `condition`.
void print_storm(const char* condition, const PagePhase& calls, const PagePhase& storm,
                 const PhaseCpu& idle) {
  std::printf("  %s: %ld events in %.1f s, up to %ld per timer round\n", condition, storm.emitted,
              storm.page_ms / 1000, storm.largest_batch);
  // With 10000 events emitted and 9998 received, 2 are lost.
  const long lost = storm.emitted - storm.received;
  std::printf(
      "    events emitted %ld, received by a native listener %ld: lost %ld (target 0, %s)%s\n",
      storm.emitted, storm.received, lost, verdict(lost == 0),
      calls.received != 0 ? " (events also arrived without the storm)" : "");
  // CPU beyond `reference`, spread over the storm's events, in microseconds.
  const auto per_event = [&storm](double storm_share, double reference_share) {
    // The difference in shares times the storm's wall time is the extra CPU time in seconds. At
    // 0.08 against 0.03 over 10 s that is 0.5 s, which over 10000 events makes 50 us each.
    return (storm_share - reference_share) * storm.cpu.wall_s / static_cast<double>(storm.emitted) *
           1e6;
  };
  // The first figure is against the phase with the same calls, so that it leaves the cost of the
  // storm alone. The second, against the idle page, includes the cost of the calls as well.
  std::printf(
      "    CPU per event, UI process:  %6.1f us (%.1f %% of a core in the storm, %.1f %% "
      "without; %.1f us against the idle page at %.1f %%)\n",
      per_event(storm.cpu.ui_share(), calls.cpu.ui_share()), storm.cpu.ui_share() * 100,
      calls.cpu.ui_share() * 100, per_event(storm.cpu.ui_share(), idle.ui_share()),
      idle.ui_share() * 100);
  std::printf(
      "    CPU per event, web process: %6.1f us (%.1f %% of a core in the storm, %.1f %% "
      "without; %.1f us against the idle page at %.1f %%; no target)\n",
      per_event(storm.cpu.web_share(), calls.cpu.web_share()), storm.cpu.web_share() * 100,
      calls.cpu.web_share() * 100, per_event(storm.cpu.web_share(), idle.web_share()),
      idle.web_share() * 100);
  // The target applies to the increase between the two phases, not to the delays themselves: a p99
  // of 2 ms without the storm and 6 ms during it is +4 ms and passes. A storm with shorter delays
  // gives a negative increase, which passes too.
  const double calm_p99 = percentile(calls.delays_ms, 99);
  const double calm_max = *std::max_element(calls.delays_ms.begin(), calls.delays_ms.end());
  const double storm_p99 = percentile(storm.delays_ms, 99);
  const double storm_max = *std::max_element(storm.delays_ms.begin(), storm.delays_ms.end());
  std::printf("    reply delay of load_local_time_data, from the call to its answer:\n");
  std::printf("      without the storm: p99 %6.3f ms, max %6.3f ms (%zu calls, %ld failed)\n",
              calm_p99, calm_max, calls.delays_ms.size(), calls.failures);
  std::printf("      during the storm:  p99 %6.3f ms, max %6.3f ms (%zu calls, %ld failed)\n",
              storm_p99, storm_max, storm.delays_ms.size(), storm.failures);
  std::printf("      increase:          p99 %+.3f ms (target <= 5 ms, %s), max %+.3f ms (%s)\n",
              storm_p99 - calm_p99, verdict(storm_p99 - calm_p99 <= 5), storm_max - calm_max,
              verdict(storm_max - calm_max <= 5));
}

void print_activity(const Activity& activity) {
  std::printf(
      "\nActivity storm (in-process harness): 1000 synthetic mousemove events a second dispatched "
      "on the page's body "
      "for 10 s,\n  each emitting \"user-activity\" through the device script's document "
      "listener;\n  load_local_time_data called from the page every 50 ms, as in the 10 s "
      "before without the storm.\n  CPU from /proc/<pid>/stat (10 ms ticks); per event: "
      "the storm's CPU beyond the 10 s\n  before it, over its events; also beyond the idle "
      "page (the next table).\n");
  print_storm("as the page runs (animations going)", activity.calls, activity.storm, activity.idle);
  const std::string paused =
      "animations paused (" + std::to_string(activity.paused_animations) + ")";
  print_storm(paused.c_str(), activity.calls_paused, activity.storm_paused, activity.idle_paused);

  std::printf(
      "\nIdle CPU of the page (in-process harness, window as it starts): %.0f s with nothing "
      "happening but its own timers (the form pass "
      "each\n  second, the navigation poll each 100 ms, the device script handed over again "
      "every 10 s),\n  %% of one core\n",
      activity.idle.wall_s);
  std::printf("  %-36s %10s %12s   %s\n", "", "UI process", "web process", "target < 1 %");
  const std::string paused_label =
      "animations paused (" + std::to_string(activity.paused_animations) + ")";
  // Both labels are std::string so that the two pairs have the same type, without which the braced
  // list could not be looped over. The phases are passed by pointer and stay in `activity`.
  for (auto [label, cpu] :
       {std::pair{std::string("as the page runs (animations going)"), &activity.idle},
        std::pair{paused_label, &activity.idle_paused}}) {
    const double ui = cpu->ui_share() * 100;
    const double web = cpu->web_share() * 100;
    // The comparison is strict: a share of exactly 1 % misses the target. It uses the unrounded
    // value, so 0.996 % prints as 1.00 % and still passes.
    std::printf("  %-36s %8.2f %% %10.2f %%   UI %s, web %s\n", label.c_str(), ui, web,
                verdict(ui < 1), verdict(web < 1));
  }
}

}  // namespace

// The context goes unused, because measure_activity starts a harness of its own. print_activity is
// handed over beside the result, since it needs a complete Activity.
Section activity_section() {
  return {.name = "activity", .title = "Activity storm", .run = [](const BenchContext&) {
            return printed(measure_activity(), print_activity);
          }};
}

}  // namespace korvel::bench
