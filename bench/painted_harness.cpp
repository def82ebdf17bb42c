/*
 * Starts the harness and waits for its "painted" line within kPaintLimit; a failed read returns
 * its error instead.
 */
#include "painted_harness.h"

namespace korvel::bench {

Result<std::unique_ptr<PaintedHarness>> start_painted_harness(const std::string& mode) {
  auto harness = std::make_unique<PaintedHarness>(mode);
  KORVEL_ASSIGN_OR_RETURN(std::string painted, harness->child.read_line("painted", kPaintLimit));
  (void)painted;
  return harness;
}

}  // namespace korvel::bench
