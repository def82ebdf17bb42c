// Memory over trips into the platform and back, one after another.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "focused_program.h"
#include "memory_readings.h"
#include "platform_trip.h"
#include "sections/section.h"

namespace korvel::bench {
namespace {

// What the processes hold after each of a number of trips in a row, the first reading before any.
struct Trips {
  std::vector<SoakReading> readings;  // `minute` holds the trip's number
  std::vector<std::string> problems;
};

// Trips into the platform and back one after another, nothing else in between: whatever a trip
// leaves behind adds up here far faster than in the soak, which takes one every other minute.
Result<Trips> measure_trips(const testing::ScreenReader& screen, int count) {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<FocusedProgram> started,
                          start_focused(KORVEL_BINARY, screen));
  const Child& child = started->child;
  Trips trips;
  KORVEL_ASSIGN_OR_RETURN(SoakReading first, read_soak_memory(child.pid(), 0));
  trips.readings.push_back(first);
  for (int trip = 1; trip <= count; ++trip) {
    if (std::optional<std::string> missed = take_trip(screen, started->bounds)) {
      trips.problems.push_back("trip " + std::to_string(trip) + ": " + *missed);
    }
    if (!child.running()) {
      return failure("the program ended during the trips");
    }
    KORVEL_ASSIGN_OR_RETURN(SoakReading reading, read_soak_memory(child.pid(), trip));
    trips.readings.push_back(reading);
  }
  return trips;
}

void print_trips(const Trips& trips) {
  const std::size_t count = trips.readings.size() - 1;
  std::printf(
      "\nMemory over %zu trips into the platform and back in a row (a click on a tile, its failure "
      "page, \"Back to\n  the dashboard\"), read 2 s after each return; MiB\n",
      count);
  std::printf("  %4s %8s %8s %8s %8s %8s %6s\n", "trip", "web PSS", "web USS", "web anon",
              "all PSS", "all anon", "web p.");
  for (const SoakReading& reading : trips.readings) {
    std::printf("  %4.0f %8.1f %8.1f %8.1f %8.1f %8.1f %6d\n", reading.minute,
                static_cast<double>(reading.web.pss_kib) / 1024,
                static_cast<double>(reading.web.private_kib) / 1024,
                static_cast<double>(reading.web.anonymous_kib) / 1024,
                reading.all_mib(&MemoryUse::pss_kib), reading.all_mib(&MemoryUse::anonymous_kib),
                reading.web_processes);
  }
  const std::vector<SoakReading> second_half =
      readings_from(trips.readings, static_cast<double>(count / 2 + 1));
  const MemorySlopes web = memory_slopes(second_half, web_processes, 1);
  std::printf(
      "  web process over the second half, MiB per trip (least-squares slope; no target: it tells "
      "a trip\n    that leaves something behind from one that does not): PSS %+.2f, USS %+.2f, "
      "anonymous %+.2f\n",
      web.pss, web.uss, web.anonymous);
  print_missed_steps(trips.problems);
}

}  // namespace

Section trips_section() {
  return {.name = "trips", .title = "Memory over trips", .run = [](const BenchContext& context) {
            return printed(measure_trips(*context.screen, context.options.trips), print_trips);
          }};
}

}  // namespace korvel::bench
