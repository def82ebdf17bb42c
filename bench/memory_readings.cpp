/*
 * Takes one memory reading of a program and its helper processes, and turns a series of such
 * readings into growth rates. For each measure, memory_slopes builds a series through its pick
 * function and has growth_mib_per_step fit it; readings_from can first drop the early minutes.
 */
#include "memory_readings.h"

#include <optional>

#include "machine_load.h"
#include "memory_trend.h"
#include "program_processes.h"

namespace korvel::bench {

Result<SoakReading> read_soak_memory(pid_t program, double minute) {
  SoakReading reading;
  reading.minute = minute;
  reading.load = load_average();
  // Doubles as the check that the program still runs: without its own memory the whole reading
  // fails instead of counting as zero.
  const std::optional<MemoryUse> ui = memory_use(program);
  if (!ui) {
    return failure("the program has gone");
  }
  reading.ui = *ui;
  const HelperMemory helpers = helper_memory(program);
  reading.web = helpers.web;
  reading.network = helpers.network;
  reading.web_processes = helpers.web_processes;
  return reading;
}

MemorySlopes memory_slopes(const std::vector<SoakReading>& readings,
                           const std::function<double(const SoakReading&, MemoryPart)>& pick,
                           double scale) {
  const auto slope = [&](MemoryPart part) {
    std::vector<MemoryReading> series;
    for (const SoakReading& reading : readings) {
      series.push_back({reading.minute, pick(reading, part)});
    }
    // The fitted slope is per minute, so a scale of 60 gives MiB per hour.
    return growth_mib_per_step(series) * scale;
  };
  // The order must follow the fields of MemorySlopes; private memory fills uss.
  return {slope(&MemoryUse::pss_kib), slope(&MemoryUse::pss_file_kib),
          slope(&MemoryUse::private_kib), slope(&MemoryUse::anonymous_kib)};
}

double all_processes(const SoakReading& reading, MemoryPart part) {
  return reading.all_mib(part);
}

double web_processes(const SoakReading& reading, MemoryPart part) {
  return static_cast<double>(reading.web.*part) / 1024;
}

std::vector<SoakReading> readings_from(const std::vector<SoakReading>& readings, double from) {
  std::vector<SoakReading> kept;
  for (const SoakReading& reading : readings) {
    if (reading.minute >= from) {
      kept.push_back(reading);
    }
  }
  return kept;
}

}  // namespace korvel::bench
