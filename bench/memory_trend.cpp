/*
 * Fits a straight line through memory readings by least squares: covariance of minute and memory
 * over the variance of the minutes.
 */
#include "memory_trend.h"

namespace korvel::bench {

double growth_mib_per_step(const std::vector<MemoryReading>& readings) {
  if (readings.size() < 2) {
    return 0;
  }
  double mean_minute = 0;
  double mean_mib = 0;
  for (const MemoryReading& reading : readings) {
    mean_minute += reading.minute;
    mean_mib += reading.mib;
  }
  mean_minute /= static_cast<double>(readings.size());
  mean_mib /= static_cast<double>(readings.size());
  double covariance = 0;
  double variance = 0;
  for (const MemoryReading& reading : readings) {
    covariance += (reading.minute - mean_minute) * (reading.mib - mean_mib);
    variance += (reading.minute - mean_minute) * (reading.minute - mean_minute);
  }
  // The variance is zero when all readings share one minute. Readings (0, 10), (1, 12), (2, 14)
  // give 4 / 2 = 2.
  return variance == 0 ? 0 : covariance / variance;
}

}  // namespace korvel::bench
