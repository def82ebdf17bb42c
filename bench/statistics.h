#pragma once

#include <vector>

namespace korvel::bench {

// Both need at least one value.
double median(std::vector<double> values);

// Nearest-rank percentile.
double percentile(std::vector<double> values, double p);

// "met" or "MISSED", as every target in the report reads.
const char* verdict(bool met);

}  // namespace korvel::bench
