#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "child_process.h"
#include "support/temp_home.h"

namespace korvel::bench {

// The in-process harness with a fresh home, started in one of its modes ("round-trip",
// "activity").
struct PaintedHarness {
  explicit PaintedHarness(const std::string& mode) : child({BENCH_KORVEL_WINDOW, mode}) {}

  testing::TempHome home;
  Child child;
};

// The harness once it has printed that its page has painted.
Result<std::unique_ptr<PaintedHarness>> start_painted_harness(const std::string& mode);

}  // namespace korvel::bench
