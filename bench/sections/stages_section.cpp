// The page's start-up stages seen from inside, the in-process harness beside the bare window.

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "sections/section.h"
#include "start_stages.h"
#include "support/temp_home.h"

namespace korvel::bench {
namespace {

constexpr int kStageRuns = 5;
// One start of a harness that prints "stages " once its page has painted.
Result<StageRun> measure_stage_run(const std::string& program) {
  testing::TempHome home;
  const double spawned_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  Child child({program, "stages"});
  const std::string prefix = "stages ";
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line(prefix, kPaintLimit));
  return read_stage_run(line.substr(prefix.size()), spawned_epoch_ms);
}

struct PageStages {
  std::vector<StageRun> korvel;
  std::vector<StageRun> bare;
};

Result<PageStages> measure_page_stages() {
  PageStages result;
  for (int run = 0; run < kStageRuns; ++run) {
    KORVEL_ASSIGN_OR_RETURN(StageRun korvel, measure_stage_run(BENCH_KORVEL_WINDOW));
    result.korvel.push_back(korvel);
    KORVEL_ASSIGN_OR_RETURN(StageRun bare, measure_stage_run(BENCH_BARE_WINDOW));
    result.bare.push_back(bare);
  }
  return result;
}

void print_page_stages(const PageStages& stages) {
  print_stage_table(stages.korvel, stages.bare);
}

}  // namespace

Section stages_section() {
  return {.name = "stages", .title = "Page start-up stages", .run = [](const BenchContext&) {
            return printed(measure_page_stages(), print_page_stages);
          }};
}

}  // namespace korvel::bench
