// Memory over minutes of scripted use of the product binary.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "focused_program.h"
#include "learner_actions.h"
#include "memory_readings.h"
#include "platform_trip.h"
#include "sections/section.h"
#include "statistics.h"

namespace korvel::bench {
namespace {

constexpr double kSoakGrowthTarget = 20;  // MiB per hour

struct Soak {
  int minutes = 0;
  std::vector<SoakReading> readings;
  int trips = 0;
  int panel_openings = 0;
  std::vector<std::string> problems;  // steps of the script that did not go as meant
};

// Ten minutes (or `minutes`) of scripted use of the product binary, a minute at a time: a burst
// of pointer moves over the dashboard, the device-information panel opened and closed twice with
// the keyboard, every other minute a trip into the platform and back, then a pause of half a
// minute or more, in which the page's endless animations come to rest. The first minute takes a
// trip too, so that it holds every step once: what a step builds the first time it runs (the
// failure page's first load, the caches it fills) falls in the minute the growth is not counted
// from. The memory of all the processes is read when the dashboard first settles and at the end
// of every minute.
Result<Soak> measure_soak(const testing::ScreenReader& screen, int minutes) {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<FocusedProgram> started,
                          start_focused(KORVEL_BINARY, screen));
  const Child& child = started->child;
  const WindowBounds& bounds = started->bounds;
  const std::vector<ScreenPoint> path = dashboard_pointer_path(bounds);
  Soak soak;
  soak.minutes = minutes;
  press_key("Tab");  // the device-information button, the page's first control
  const auto begin_at = Clock::now();
  KORVEL_ASSIGN_OR_RETURN(SoakReading first, read_soak_memory(child.pid(), 0));
  soak.readings.push_back(first);
  for (int minute = 0; minute < minutes; ++minute) {
    const auto minute_at = begin_at + std::chrono::minutes(minute);
    for (std::size_t step = 0; step < 32; ++step) {
      move_pointer(path[(step + minute) % path.size()]);
      std::this_thread::sleep_until(minute_at + (step + 1) * std::chrono::milliseconds(250));
    }
    for (int opening = 0; opening < 2; ++opening) {
      press_key("Return");
      ++soak.panel_openings;
      std::this_thread::sleep_for(std::chrono::seconds(2));
      press_key("Escape");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (minute % 2 == 0) {
      if (std::optional<std::string> missed = take_trip(screen, bounds)) {
        soak.problems.push_back(*missed);
      } else {
        ++soak.trips;
      }
    }
    std::this_thread::sleep_until(minute_at + std::chrono::minutes(1));
    if (!child.running()) {
      return failure("the program ended during the soak");
    }
    KORVEL_ASSIGN_OR_RETURN(
        SoakReading reading,
        read_soak_memory(
            child.pid(),
            std::chrono::duration<double, std::ratio<60>>(Clock::now() - begin_at).count()));
    soak.readings.push_back(reading);
    std::printf("  soak minute %d: %.1f MiB PSS, %.1f MiB USS (load %.1f)\n", minute + 1,
                reading.all_mib(&MemoryUse::pss_kib), reading.all_mib(&MemoryUse::private_kib),
                reading.load);
    std::fflush(stdout);
  }
  return soak;
}

void print_soak(const Soak& soak) {
  std::printf(
      "\nMemory over a soak of %d minutes of scripted use of the product binary: each minute a "
      "burst of pointer\n  moves, the device panel opened and closed twice with the keyboard, "
      "every other minute from the first a trip into\n  the platform and back (%d made), then a "
      "pause for the "
      "animations to rest. MiB, read as the minute ends:\n  PSS per process kind, then all "
      "processes' PSS in pages files back (libraries, which other programs\n  share and move), "
      "USS and anonymous memory (what they allocate themselves)\n",
      soak.minutes, soak.trips);
  std::printf("  %6s %7s %7s %7s %7s %8s %7s %8s %8s %6s %5s\n", "minute", "UI+sup.", "web",
              "network", "all PSS", "PSS file", "all USS", "all anon", "web anon", "web p.",
              "load");
  for (const SoakReading& reading : soak.readings) {
    std::printf(
        "  %6.1f %7.1f %7.1f %7.1f %7.1f %8.1f %7.1f %8.1f %8.1f %6d %5.1f\n", reading.minute,
        static_cast<double>(reading.ui.pss_kib) / 1024,
        static_cast<double>(reading.web.pss_kib) / 1024,
        static_cast<double>(reading.network.pss_kib) / 1024, reading.all_mib(&MemoryUse::pss_kib),
        reading.all_mib(&MemoryUse::pss_file_kib), reading.all_mib(&MemoryUse::private_kib),
        reading.all_mib(&MemoryUse::anonymous_kib),
        static_cast<double>(reading.web.anonymous_kib) / 1024, reading.web_processes, reading.load);
  }
  // The first minute fills caches and starts what the page starts once; growth counts after it.
  const std::vector<SoakReading> after_first = readings_from(soak.readings, 0.99);
  if (after_first.size() < 2) {
    std::printf(
        "  too short to tell a growth after the first minute (two readings after it "
        "needed)\n");
  } else {
    const MemorySlopes growth = memory_slopes(after_first, all_processes, 60);
    std::printf(
        "  growth after the first minute (least-squares slope, MiB per hour): PSS %+.1f "
        "(target < %.0f, %s);\n    no target: of it in pages files back %+.1f; USS %+.1f, "
        "anonymous %+.1f\n",
        growth.pss, kSoakGrowthTarget, verdict(growth.pss < kSoakGrowthTarget), growth.pss_file,
        growth.uss, growth.anonymous);
    // A plateau reached late still shows a slope over the whole run; the second half tells
    // growth that goes on from growth that has stopped.
    const std::vector<SoakReading> second_half(
        after_first.begin() + static_cast<std::ptrdiff_t>(after_first.size() / 2),
        after_first.end());
    if (second_half.size() >= 2) {
      const MemorySlopes late = memory_slopes(second_half, all_processes, 60);
      std::printf(
          "  second half (from minute %.0f), MiB per hour, no target: PSS %+.1f (in pages files "
          "back %+.1f),\n    USS %+.1f, anonymous %+.1f\n",
          second_half.front().minute, late.pss, late.pss_file, late.uss, late.anonymous);
    }
  }
  print_missed_steps(soak.problems);
}

}  // namespace

Section soak_section() {
  return {.name = "soak", .title = "Memory soak", .run = [](const BenchContext& context) {
            return printed(measure_soak(*context.screen, context.options.soak_minutes), print_soak);
          }};
}

}  // namespace korvel::bench
