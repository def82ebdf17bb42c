#pragma once

#include <vector>

namespace korvel::bench {

// One reading of a soak: minutes since it began (or, over a series of steps, the step's number)
// and the memory held then, in MiB.
struct MemoryReading {
  double minute = 0;
  double mib = 0;
};

// The growth the readings show per unit of `minute`: the least-squares slope through them, so
// that one high or low reading does not decide it. Zero for fewer than two readings.
double growth_mib_per_step(const std::vector<MemoryReading>& readings);

}  // namespace korvel::bench
