// What keeping the record on disk costs while the learner works.

#include <memory>

#include "focused_program.h"
#include "save_cadence.h"
#include "sections/section.h"

namespace korvel::bench {
namespace {

// The shipped program, focused, with its data folder and where its window lies.
Result<SaveCadence> measure_saves(const testing::ScreenReader& screen) {
  KORVEL_ASSIGN_OR_RETURN(auto started, start_focused(KORVEL_BINARY, screen));
  return measure_save_cadence(started->child.pid(), started->home.data_dir(), started->bounds);
}

}  // namespace

Section saves_section() {
  return {.name = "saves", .title = "Saves while in use", .run = [](const BenchContext& context) {
            return printed(measure_saves(*context.screen), print_save_cadence);
          }};
}

}  // namespace korvel::bench
