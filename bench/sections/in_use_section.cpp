// CPU of the program in use, the pointer moving over its page, beside the bare web view.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "focused_program.h"
#include "learner_actions.h"
#include "machine_load.h"
#include "program_processes.h"
#include "sections/section.h"
#include "statistics.h"

namespace korvel::bench {
namespace {

constexpr auto kInUsePhase = std::chrono::seconds(30);
constexpr auto kPointerEvery = std::chrono::milliseconds(500);
constexpr int kInUseRuns = 3;

// One in-use measurement: the share of a core, the web processes' part of it, and the load the
// machine had meanwhile.
struct InUseRun {
  double share = 0;
  double web_share = 0;
  double load = 0;
};

// A program with its page shown and its window focused while the pointer moves over the page,
// onto another element every half second, for kInUsePhase: all its processes' CPU time over
// that time. The page has had a few seconds to settle first (entrance animations, first save).
Result<InUseRun> measure_in_use(const std::string& program, const testing::ScreenReader& screen) {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<FocusedProgram> started, start_focused(program, screen));
  const Child& child = started->child;
  const std::vector<ScreenPoint> path = dashboard_pointer_path(started->bounds);
  const std::vector<RelatedProcess> below = descendants_of(child.pid());
  const auto begin_at = Clock::now();
  KORVEL_ASSIGN_OR_RETURN(TreeCpu begin, tree_cpu_seconds(child.pid(), below));
  for (std::size_t step = 0; Clock::now() < begin_at + kInUsePhase; ++step) {
    move_pointer(path[step % path.size()]);
    std::this_thread::sleep_until(begin_at + (step + 1) * kPointerEvery);
  }
  KORVEL_ASSIGN_OR_RETURN(TreeCpu end, tree_cpu_seconds(child.pid(), below));
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin_at).count();
  InUseRun run;
  run.share = (end.total - begin.total) / elapsed;
  run.web_share = (end.web - begin.web) / elapsed;
  run.load = load_average();
  return run;
}

struct InUse {
  std::vector<InUseRun> korvel;
  std::vector<InUseRun> bare;
};

Result<InUse> measure_in_use_pairs(const testing::ScreenReader& screen) {
  InUse in_use;
  for (int run = 0; run < kInUseRuns; ++run) {
    KORVEL_ASSIGN_OR_RETURN(InUseRun korvel, measure_in_use(KORVEL_BINARY, screen));
    in_use.korvel.push_back(korvel);
    KORVEL_ASSIGN_OR_RETURN(InUseRun bare, measure_in_use(BENCH_BARE_WINDOW, screen));
    in_use.bare.push_back(bare);
  }
  return in_use;
}
constexpr double kInUseTarget = 0.15;

double median_share(const std::vector<InUseRun>& runs) {
  std::vector<double> shares;
  for (const InUseRun& run : runs) {
    shares.push_back(run.share);
  }
  return median(shares);
}

void print_in_use_runs(const char* label, const std::vector<InUseRun>& runs) {
  std::printf("    each run, %s: ", label);
  for (const InUseRun& run : runs) {
    std::printf(" %.1f %% (web %.1f %%, load %.1f)", run.share * 100, run.web_share * 100,
                run.load);
  }
  std::printf("\n");
}

void print_in_use(const InUse& in_use) {
  const double korvel = median_share(in_use.korvel);
  std::printf(
      "\nCPU in use: the window focused, the pointer moved onto another element of the page every "
      "%lld ms for %lld s,\n  all the program's processes (UI, web, network, sandbox helpers), "
      "%% of one core, median of %d runs\n",
      static_cast<long long>(kPointerEvery.count()), static_cast<long long>(kInUsePhase.count()),
      kInUseRuns);
  std::printf("  Korvel, dashboard:             %6.2f %%   (target < %.0f %%, %s)\n", korvel * 100,
              kInUseTarget * 100, verdict(korvel < kInUseTarget));
  std::printf("  bare web view, static page:    %6.2f %%   (the engine's own cost, no target)\n",
              median_share(in_use.bare) * 100);
  print_in_use_runs("Korvel", in_use.korvel);
  print_in_use_runs("bare  ", in_use.bare);
}

Result<TableLines> run_in_use(const BenchContext& context) {
  KORVEL_ASSIGN_OR_RETURN(InUse in_use, measure_in_use_pairs(*context.screen));
  print_in_use(in_use);
  const double korvel = median_share(in_use.korvel);
  return TableLines{
      table_line("  in use, pointer moving:               %6.2f %%   (target < %.0f %%, %s)\n",
                 korvel * 100, kInUseTarget * 100, verdict(korvel < kInUseTarget)),
      table_line("  in use, bare web view, static page:   %6.2f %%\n",
                 median_share(in_use.bare) * 100)};
}

}  // namespace

Section in_use_section() {
  return {.name = "in-use", .title = "CPU in use", .run = run_in_use, .opens_table = true};
}

}  // namespace korvel::bench
