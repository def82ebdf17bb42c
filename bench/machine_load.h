#pragma once

#include <string>

namespace korvel::bench {

// The machine's load averages over the last 1, 5 and 15 minutes, from /proc/loadavg: the bench
// shares the machine, and a figure means little without them. -1 where unreadable.
struct LoadAverages {
  double one = -1;
  double five = -1;
  double fifteen = -1;
};

LoadAverages read_load_averages();

// The one-minute load average.
double load_average();

// All three, as "1.00 2.00 3.00".
std::string load_averages();

// A section's figures mean little without the load the machine had while they were taken.
void print_section_load(const std::string& before);

}  // namespace korvel::bench
