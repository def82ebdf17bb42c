// The dashboard on screen as a learner sees it, its stages and its memory, beside the bare
// window's first content.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sections/section.h"
#include "statistics.h"
#include "watched_start.h"

namespace korvel::bench {
namespace {

// Counted rounds; run_start adds one uncounted round before them, so each program is started six
// times.
constexpr int kPairs = 5;

// The learner waits for the dashboard itself: its header and its first cards drawn.
constexpr double kDashboardTarget = 1.10;

// The limit 1.15 stands both in the printed text and in the test, so the two must change together.
// With `target` false the row ends after the ratio and gives no verdict.
void print_row(const char* label, double korvel, double bare, const char* unit, bool target) {
  const double ratio = korvel / bare;
  std::printf("  %-22s %9.1f %9.1f %-3s %7.2f", label, korvel, bare, unit, ratio);
  if (target) {
    std::printf("   <= 1.15  %s", verdict(ratio <= 1.15));
  }
  std::printf("\n");
}

// Takes a function rather than a member pointer so that a row can combine several fields. The
// median is then taken over each run's combined value, which can differ from the sum of the
// separate medians.
double median_of(const std::vector<StartSample>& samples,
                 const std::function<double(const StartSample&)>& field) {
  std::vector<double> values;
  for (const StartSample& sample : samples) {
    values.push_back(field(sample));
  }
  return median(values);
}

// A negative stage time is left out of the median, so the runs that did reach the stage still give
// a figure. If none did, the row shows -1, which also keeps median from being called on an empty
// list.
void print_stage_row(const char* label, const std::vector<StartSample>& korvel,
                     const std::vector<StartSample>& bare, double StartStages::*stage) {
  const auto of = [stage](const std::vector<StartSample>& samples) {
    std::vector<double> values;
    for (const StartSample& sample : samples) {
      if (sample.stages.*stage >= 0) {
        values.push_back(sample.stages.*stage);
      }
    }
    return values.empty() ? -1.0 : median(values);
  };
  std::printf("  %-30s %9.0f %9.0f ms\n", label, of(korvel), of(bare));
}

// Each round's ratio of a Korvel figure to the bare window's first content.
std::vector<double> ratios_to_bare(const std::vector<StartSample>& korvel,
                                   const std::vector<StartSample>& bare,
                                   double StartStages::*stage) {
  // Samples are paired by index, which holds because run_start adds one of each program in every
  // counted round. The divisor is the bare window's first content whichever stage is asked for.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < korvel.size() && i < bare.size(); ++i) {
    ratios.push_back(korvel[i].stages.*stage / bare[i].stages.first_content_ms);
  }
  return ratios;
}

double dashboard_ratio(const std::vector<StartSample>& korvel,
                       const std::vector<StartSample>& bare) {
  return median(ratios_to_bare(korvel, bare, &StartStages::shown_ms));
}

// One line of ratios to the bare window: the median against `target` (none: a figure only), then
// each round.
void print_ratio_line(const char* label, const std::vector<StartSample>& korvel,
                      const std::vector<StartSample>& bare, double StartStages::*stage,
                      std::optional<double> target, const char* target_text) {
  const std::vector<double> ratios = ratios_to_bare(korvel, bare, stage);
  const double ratio = median(ratios);
  if (target) {
    std::printf("  %s: %.2f   (%s, %s)\n", label, ratio, target_text, verdict(ratio <= *target));
  } else {
    std::printf("  %s: %.2f   (%s)\n", label, ratio, target_text);
  }
  std::printf("    each round (Korvel/bare ms):");
  // The ratios are as many as the shorter list, so `i` is a valid index into both sample lists.
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    std::printf(" %.0f/%.0f=%.2f", korvel[i].stages.*stage, bare[i].stages.first_content_ms,
                ratios[i]);
  }
  std::printf("\n");
}

void print_start_up(const std::vector<StartSample>& korvel, const std::vector<StartSample>& bare) {
  std::printf(
      "The dashboard on screen as a learner sees it: exec to the first read-back of the X display "
      "(%d rows) that\n  shows the dashboard state's own marks, its header's letters on the ground "
      "and its first cards drawn in\n  their colours (their entrance under way), against the bare "
      "window's first content (its page's dark ground\n  with white letters; its block is drawn at "
      "once); %d rounds A B: Korvel as shipped, bare\n",
      kSampledRows, kPairs);
  // The text is built from the constant, so the printed limit and the one judged cannot drift
  // apart.
  char target[64];
  std::snprintf(target, sizeof target, "target <= %.2f", kDashboardTarget);
  print_ratio_line("dashboard, Korvel as shipped / bare", korvel, bare, &StartStages::shown_ms,
                   kDashboardTarget, target);
  // Korvel's first content was its start-up screen; it is now the dashboard's first frame, the
  // header drawn and the entrance animations beginning.
  print_ratio_line(
      "first content (Korvel: its first frame, where the entrance animations begin) / bare", korvel,
      bare, &StartStages::first_content_ms, 1.0, "no later than the bare page");
  // How far the designed entrance has gone by the tests' dashboard rule: its pace, not a wait.
  print_ratio_line("cards faded in to about half strength / bare", korvel, bare,
                   &StartStages::cards_half_ms, std::nullopt, "the entrance's own pace, no target");
  // The pairs hold pointers, so both programs go through the same code without their samples being
  // copied.
  for (auto [name, samples] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    int white_runs = 0;
    int white_looks = 0;
    int empty_looks = 0;
    for (const StartSample& sample : *samples) {
      // Runs and looks are counted apart: white looks of 0, 3, 0, 1 and 0 over five runs print as
      // 2 of 5 runs and 4 looks.
      white_runs += sample.stages.white_looks > 0 ? 1 : 0;
      white_looks += sample.stages.white_looks;
      empty_looks += sample.stages.empty_looks;
    }
    std::printf(
        "    %s: a white frame before the first content in %d of %zu runs (%d looks); a window "
        "without content in %d looks\n",
        name, white_runs, samples->size(), white_looks, empty_looks);
  }
  std::printf(
      "\nWhere the start-up goes, seen from outside (exec to each stage, median ms; looks every "
      "%lld ms)\n",
      static_cast<long long>(kPollEvery.count()));
  std::printf("  %-30s %9s %9s\n", "", "Korvel", "bare");
  print_stage_row("web process running", korvel, bare, &StartStages::web_process_ms);
  print_stage_row("window on the display", korvel, bare, &StartStages::window_ms);
  print_stage_row("first content", korvel, bare, &StartStages::first_content_ms);
  print_stage_row("dashboard / page block", korvel, bare, &StartStages::shown_ms);
  print_stage_row("cards at about half strength", korvel, bare, &StartStages::cards_half_ms);
  std::printf("\n  %-22s %9s %9s %-3s %7s\n", "", "Korvel", "bare", "", "ratio");
  auto shown = [](const StartSample& s) { return s.shown_ms; };
  // No target here: this row divides by the bare window's own shown time, whereas the judged ratio
  // divides by its first content.
  print_row("time to the dashboard", median_of(korvel, shown), median_of(bare, shown), "ms", false);
  for (auto [name, samples] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    std::printf("    each run, %s (ms):", name);
    for (const StartSample& sample : *samples) {
      std::printf(" %.0f", sample.shown_ms);
    }
    std::printf("\n");
  }

  // Each pass picks one MemoryUse field through a member pointer, so PSS and USS share the table
  // code below.
  for (auto [kind, part] : {std::pair{"PSS", &MemoryUse::pss_kib},
                            std::pair{"private (USS, no target)", &MemoryUse::private_kib}}) {
    std::printf(
        "\nMemory: %s %lld s after the content reached the display, MiB, median per "
        "process kind\n",
        kind, static_cast<long long>(kSettle.count()));
    auto mib = [part](const MemoryUse& use) { return static_cast<double>(use.*part) / 1024; };
    // These functions hold `mib` by reference, so they must not outlive this pass of the loop.
    const std::pair<const char*, std::function<double(const StartSample&)>> rows[] = {
        {"UI", [&](const StartSample& s) { return mib(s.ui); }},
        {"web process", [&](const StartSample& s) { return mib(s.web); }},
        {"network process", [&](const StartSample& s) { return mib(s.network); }},
        {"all three",
         [&](const StartSample& s) { return mib(s.ui) + mib(s.web) + mib(s.network); }},
    };
    for (const auto& [label, field] : rows) {
      // The one judged row is the PSS total. The label is made a std::string so that its text is
      // compared, not its address.
      print_row(label, median_of(korvel, field), median_of(bare, field), "MiB",
                part == &MemoryUse::pss_kib && std::string(label) == "all three");
    }
  }
}

// Gathers all the samples before printing, so a failed start, even in the uncounted round, leaves
// no partial figures. It returns a line for the closing table, which is why it does not go through
// `printed`.
Result<TableLines> run_start(const BenchContext& context) {
  std::vector<StartSample> korvel;
  std::vector<StartSample> bare;
  // The first round reads the libraries from disk; it is run and not counted.
  for (int pair = -1; pair < kPairs; ++pair) {
    // The two programs take turns within a round, so a slow drift of the machine weighs on both
    // alike.
    for (auto [program, samples] :
         {std::pair{KORVEL_BINARY, &korvel}, std::pair{BENCH_BARE_WINDOW, &bare}}) {
      auto sample = measure_start(program, *context.screen);
      if (!sample) {
        return failure(std::string(program) + ": " + sample.error());
      }
      // Round -1 is measured like the others and then dropped; rounds 0 to 4 leave five samples of
      // each program.
      if (pair >= 0) {
        samples->push_back(*sample);
      }
    }
  }
  print_start_up(korvel, bare);
  // The same calculation as the first ratio line of print_start_up, so the closing table repeats
  // that figure.
  const double ratio = dashboard_ratio(korvel, bare);
  return TableLines{
      table_line("  dashboard on screen, Korvel / bare:     %.2f   (target <= %.2f, %s)\n", ratio,
                 kDashboardTarget, verdict(ratio <= kDashboardTarget))};
}

}  // namespace

// needs_display keeps its default of true, which run_start relies on when it dereferences the
// context's screen.
Section start_section() {
  return {.name = "start", .title = "Start-up", .run = run_start, .stops_the_bench = true};
}

}  // namespace korvel::bench
