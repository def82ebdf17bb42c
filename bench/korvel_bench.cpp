// Korvel's benchmark. The start-up figures are taken from outside, as a user sees them: the
// product binary, started with a fresh home and nothing else, timed from exec until the X
// display shows its dashboard, and its memory, beside a bare WebKit window with the engine's
// default settings, which is the limit for this engine; then the product's idle CPU with its
// window focused and unfocused, and its start-up while the icon sheet's server stalls. The
// bridge figures (round trip, activity storm) come from an in-process harness, labelled as such.
// The targets are printed, not enforced: the exit status says only whether the measurements
// could be made.
//
// This file is the runner: it reads the command line, starts the display and the session bus,
// runs the chosen sections in order and prints the closing table. Each section lives in
// sections/<name>_section.cpp behind the interface in sections/section.h; what several
// sections share (the child process, a start watched on the display, a focused program, the
// in-process harness painted, a trip into the platform, memory readings, the process tree's
// memory and CPU, statistics, the machine's load) sits beside this file, one job a file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/result.h"
#include "graphics/acceleration_policy.h"
#include "graphics/graphics_devices.h"
#include "machine_load.h"
#include "sections/section.h"
#include "support/screen_pixels.h"
#include "support/session_bus.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

// Every section, in the order the bench runs them.
std::vector<Section> all_sections() {
  return {time_record_section(), start_section(),  idle_section(),       in_use_section(),
          stalled_section(),     stages_section(), round_trip_section(), activity_section(),
          saves_section(),       soak_section(),   trips_section(),      size_section()};
}

// What the bench runs: every section, or those named on its command line; the soak's length and
// the number of trips in a row.
struct BenchChoice {
  std::vector<std::string> sections;  // empty: all
  BenchOptions options;

  bool wants(const std::string& section) const {
    return sections.empty() ||
           std::find(sections.begin(), sections.end(), section) != sections.end();
  }
};

Result<BenchChoice> read_choice(int argc, char** argv, const std::vector<Section>& sections) {
  BenchChoice choice;
  const std::string soak_option = "--soak-minutes=";
  const std::string trips_option = "--trips=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.compare(0, soak_option.size(), soak_option) == 0) {
      choice.options.soak_minutes = std::atoi(argument.c_str() + soak_option.size());
      if (choice.options.soak_minutes < 1) {
        return failure("the soak lasts at least one minute: " + argument);
      }
    } else if (argument.compare(0, trips_option.size(), trips_option) == 0) {
      choice.options.trips = std::atoi(argument.c_str() + trips_option.size());
      // The slope is read over the second half of the trips.
      if (choice.options.trips < 4) {
        return failure("at least four trips: " + argument);
      }
    } else if (std::find_if(sections.begin(), sections.end(), [&](const Section& known) {
                 return argument == known.name;
               }) != sections.end()) {
      choice.sections.push_back(argument);
    } else {
      std::string known;
      for (const Section& section : sections) {
        known += std::string(" ") + section.name;
      }
      return failure("unknown argument " + argument + "; sections:" + known +
                     "; options: --soak-minutes=N --trips=N");
    }
  }
  return choice;
}

// The closing table: the lines the measured sections gave, side by side.
struct ClosingTable {
  std::vector<std::string> lines;
  bool opened = false;
};

void print_closing_table(const ClosingTable& table) {
  if (!table.opened) {
    return;
  }
  std::printf("\nThe learner's view, side by side (%% of one core; load average now %.1f)\n",
              load_average());
  for (const std::string& line : table.lines) {
    std::fputs(line.c_str(), stdout);
  }
}

// Runs one section; false when its failure ends the bench. The sections that need the display
// are independent: one that cannot be measured (a harness too slow on a busy machine) is
// reported and the others still run.
bool run_section(const Section& section, const BenchContext& context, ClosingTable& table,
                 bool& all_measured) {
  const std::string load_before = section.needs_display ? load_averages() : "";
  Result<TableLines> lines = section.run(context);
  if (!lines) {
    if (section.stops_the_bench) {
      std::fprintf(stderr, "bench: %s\n", lines.error().c_str());
      return false;
    }
    std::printf("\n%s: could not be measured: %s\n", section.title, lines.error().c_str());
    all_measured = false;
  } else {
    table.lines.insert(table.lines.end(), lines->begin(), lines->end());
    table.opened = table.opened || section.opens_table;
  }
  if (section.needs_display) {
    print_section_load(load_before);
    std::fflush(stdout);
  }
  return true;
}

int run(const BenchChoice& choice) {
  const std::vector<Section> sections = all_sections();
  BenchContext context{.options = choice.options};
  ClosingTable table;
  bool all_measured = true;
  // The sections that need no display run first, before it is started.
  const auto run_chosen = [&](bool needing_display) {
    for (const Section& section : sections) {
      if (section.needs_display == needing_display && choice.wants(section.name) &&
          !run_section(section, context, table, all_measured)) {
        return false;
      }
    }
    return true;
  };
  if (!run_chosen(false)) {
    return 1;
  }
  const char* given_display = std::getenv("DISPLAY");
  const bool own_display = given_display == nullptr || *given_display == '\0';
  testing::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "bench: no display and Xvfb could not be started\n");
    return 1;
  }
  // A desktop session has a session bus, and the program registers on it; without one GLib tries
  // to start a bus at every launch, which a user never waits for. Every program run below, the
  // bare window's included, finds this one.
  testing::PrivateSessionBus bus;
  if (!bus.ok()) {
    std::fprintf(stderr, "bench: cannot start a session bus (dbus-daemon)\n");
    return 1;
  }
  static std::string bus_entry = bus.environment_entry();
  ::putenv(bus_entry.data());

  const testing::ScreenReader screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "bench: cannot read the display back\n");
    return 1;
  }
  const Renderer renderer = classify_renderer(detect_graphics_devices());
  std::printf(
      "Korvel benchmark against a bare WebKit window.\n"
      "Display %s%s. Rendering on this machine: renderer %s, so the program's acceleration "
      "policy is %s;\nthe bare window keeps the engine's defaults. A fresh home folder for "
      "every start, a session bus for all. Load average %.1f.\n\n",
      std::getenv("DISPLAY"), own_display ? " (Xvfb started by the bench)" : "",
      std::string(renderer_name(renderer)).c_str(),
      std::string(acceleration_policy_name(choose_acceleration_policy(renderer))).c_str(),
      load_average());
  std::fflush(stdout);

  context.screen = &screen;
  if (!run_chosen(true)) {
    return 1;
  }
  print_closing_table(table);
  return all_measured ? 0 : 1;
}

}  // namespace
}  // namespace korvel::bench

int main(int argc, char** argv) {
  auto choice = korvel::bench::read_choice(argc, argv, korvel::bench::all_sections());
  if (!choice) {
    std::fprintf(stderr, "bench: %s\n", choice.error().c_str());
    return 2;
  }
  return korvel::bench::run(*choice);
}
