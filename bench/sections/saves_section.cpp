// What keeping the record on disk costs while the learner works.

#include <memory>

#include "focused_program.h"
#include "save_cadence.h"
#include "sections/section.h"

namespace korvel::bench {
namespace {

Result<TableLines> run_saves(const BenchContext& context) {
  KORVEL_ASSIGN_OR_RETURN(auto started, start_focused(KORVEL_BINARY, *context.screen));
  KORVEL_ASSIGN_OR_RETURN(
      SaveCadence cadence,
      measure_save_cadence(started->child.pid(), started->home.data_dir(), started->bounds));
  print_save_cadence(cadence);
  return TableLines{};
}

}  // namespace

Section saves_section() {
  return {.name = "saves", .title = "Saves while in use", .run = run_saves};
}

}  // namespace korvel::bench
