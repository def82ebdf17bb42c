/*
 * Reads the kernel's load averages afresh on each call and formats them for a section's printed
 * figures, where the text taken before the section stands beside one read at printing.
 */
#include "machine_load.h"

#include <cstdio>

namespace korvel::bench {

LoadAverages read_load_averages() {
  LoadAverages load;
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file != nullptr) {
    // A partial parse may already have overwritten some fields, so all three go back to -1
    // together.
    if (std::fscanf(file, "%lf %lf %lf", &load.one, &load.five, &load.fifteen) != 3) {
      load = {};
    }
    std::fclose(file);
  }
  return load;
}

double load_average() {
  return read_load_averages().one;
}

std::string load_averages() {
  const LoadAverages load = read_load_averages();
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load.one, load.five, load.fifteen);
  return text;
}

void print_section_load(const std::string& before) {
  std::printf("  load average (1, 5, 15 min): %s before the section, %s after it\n", before.c_str(),
              load_averages().c_str());
}

}  // namespace korvel::bench
