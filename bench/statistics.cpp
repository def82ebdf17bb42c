/*
 * Picks figures out of a sorted copy of the values, leaving the caller's order alone.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvel::bench {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // Ten values at p 95 give rank 10, the largest; p 0 gives rank 0, raised to 1.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

const char* verdict(bool met) {
  return met ? "met" : "MISSED";
}

}  // namespace korvel::bench
