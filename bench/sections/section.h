#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "support/screen_pixels.h"

namespace korvel::bench {

// What the command line sets besides the sections to run.
struct BenchOptions {
  int soak_minutes = 10;
  int trips = 20;
};

// What every section is given. The display is null for the sections that need none: they run
// before it is started.
struct BenchContext {
  const testing::ScreenReader* screen = nullptr;
  BenchOptions options;
};

// The lines a section adds to the closing table, each ending in a newline.
using TableLines = std::vector<std::string>;

// One part of the bench: it measures, prints its figures, and gives its lines for the closing
// table, or the text of what could not be measured.
struct Section {
  const char* name;   // as named on the command line
  const char* title;  // as the line that says it could not be measured names it
  Result<TableLines> (*run)(const BenchContext& context);
  // False: run before the display is started, and without the load averages around it.
  bool needs_display = true;
  // A failure ends the bench, its text printed after "bench: ", rather than being reported.
  bool stops_the_bench = false;
  // The closing table sets the program in use beside the bare web view: without this section's
  // figures it is not printed.
  bool opens_table = false;
};

// The run of a section that adds no line to the closing table: its figures printed, or what
// could not be measured passed on.
template <typename Figures, typename Print>
Result<TableLines> printed(const Result<Figures>& figures, Print print) {
  if (!figures) {
    return figures.failure();
  }
  print(*figures);
  return TableLines{};
}

// A printf-style line for the closing table.
std::string table_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each defined in its own file in this folder.
Section time_record_section();
Section start_section();
Section idle_section();
Section in_use_section();
Section stalled_section();
Section stages_section();
Section round_trip_section();
Section activity_section();
Section saves_section();
Section soak_section();
Section trips_section();
Section size_section();

}  // namespace korvel::bench
