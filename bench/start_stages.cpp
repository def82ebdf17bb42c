/*
 * Turns the figures of single starts into times counted from the exec of the process, then prints
 * two programs' medians side by side. read_stage_run puts the native moments, the page's stages
 * and its frames on that one scale, so the table code needs only lookups, differences and medians.
 * Stages are found by their string keys in each run's map, so the keys in the two tables must
 * match those in the figures. A run without a stage drops out of that row alone, so rows can rest
 * on different numbers of runs.
 */
#include "start_stages.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "statistics.h"

namespace korvel::bench {
namespace {

// Stages in the order a start reaches them: key, label.
constexpr const char* kStages[][2] = {
    {"main", "process loaded, main() entered"},
    {"created", "application built (display, shell, window)"},
    {"started", "setup step run, page asked for"},
    {"timeOrigin", "navigation start (web process up, first request)"},
    {"documentAnswered", "document answered by the page scheme"},
    {"documentParsed", "document parsed, style sheet in"},
    {"firstContentfulPaint", "first contentful paint (Korvel: the dashboard)"},
    {"scriptRunning", "page script fetched and compiled, running"},
    {"takeOverBegins", "its modules run, taking the markup over"},
    {"domContentLoaded", "DOMContentLoaded done"},
    {"deviceInfoAsked", "get_device_info asked"},
    {"takenOver", "markup taken over (first effects ran)"},
    {"deviceInfoAnswered", "get_device_info answered"},
    {"loaded", "load event done"},
    {"painted", "content painted (two frames after it was in)"},
};

// Stretches between two stages: label, from, to.
constexpr const char* kSpans[][3] = {
    {"process start to main()", "spawn", "main"},
    {"main() to navigation start", "main", "timeOrigin"},
    {"navigation start to first contentful paint", "timeOrigin", "firstContentfulPaint"},
    {"script: parsed document to running", "documentParsed", "scriptRunning"},
    {"script: its modules' own run", "scriptRunning", "takeOverBegins"},
    {"take-over of the markup", "takeOverBegins", "takenOver"},
    {"device-information round trip", "deviceInfoAsked", "deviceInfoAnswered"},
};

// None where no run reached the stage.
std::optional<double> median_if_any(const std::vector<double>& values) {
  // median indexes the middle of its list, which an empty one does not have.
  if (values.empty()) {
    return std::nullopt;
  }
  return median(values);
}

std::optional<double> median_at(const std::vector<StageRun>& runs, const std::string& stage) {
  std::vector<double> values;
  for (const StageRun& run : runs) {
    if (stage == "spawn") {
      values.push_back(0);
    } else if (auto found = run.at.find(stage); found != run.at.end()) {
      values.push_back(found->second);
    }
  }
  return median_if_any(values);
}

// The difference is taken within each run and the median over those differences, which need not
// equal the difference of two medians. With starts 10, 20, 30 and ends 15, 60, 40 the spans are 5,
// 40, 10: median 10, while the medians 20 and 40 lie 20 apart.
std::optional<double> median_span(const std::vector<StageRun>& runs, const std::string& from,
                                  const std::string& to) {
  std::vector<double> values;
  for (const StageRun& run : runs) {
    const auto end = run.at.find(to);
    const auto begin = run.at.find(from);
    // The spawn is the zero of the scale and needs no entry of its own, so `begin` is not read for
    // it.
    if (end != run.at.end() && (from == "spawn" || begin != run.at.end())) {
      values.push_back(end->second - (from == "spawn" ? 0 : begin->second));
    }
  }
  return median_if_any(values);
}

void print_cell(const std::optional<double>& value) {
  if (value) {
    std::printf(" %9.0f", *value);
  } else {
    std::printf(" %9s", "-");
  }
}

}  // namespace

// With the spawn at 1000, a native moment of 1040 becomes 40; a page origin of 1200 becomes 200,
// and a paint 150 after it lands at 350.
Result<StageRun> read_stage_run(const std::string& json, double spawned_epoch_ms) {
  try {
    const nlohmann::json figures = nlohmann::json::parse(json);
    StageRun run;
    for (const auto& [key, value] : figures.at("native").items()) {
      if (value.is_number()) {
        run.at[key] = value.get<double>() - spawned_epoch_ms;
      } else if (key == "serving" && value.is_object()) {
        for (const auto& [file, ms] : value.items()) {
          if (ms.is_number()) {
            // A duration, not a moment, so the spawn time is not subtracted.
            run.serving[file] = ms.get<double>();
          }
        }
      }
    }
    const nlohmann::json& page = figures.at("page");
    const double origin = page.at("timeOrigin").get<double>() - spawned_epoch_ms;
    run.at["timeOrigin"] = origin;
    for (const auto& [key, value] : page.items()) {
      // The origin is itself a wall-clock time, placed above; the other numbers count from it.
      if (key != "timeOrigin" && value.is_number()) {
        run.at[key] = origin + value.get<double>();
      }
    }
    // A page without frames leaves the list empty, but an entry such as a string throws and fails
    // the whole run.
    for (const nlohmann::json& frame : page.value("frames", nlohmann::json::array())) {
      run.frames.push_back(origin + frame.get<double>());
    }
    return run;
  } catch (const nlohmann::json::exception& error) {
    // Reached on bad syntax as well as on a missing native, page or timeOrigin entry.
    return failure(std::string("unreadable stages: ") + error.what());
  }
}

void print_stage_table(const std::vector<StageRun>& korvel, const std::vector<StageRun>& bare) {
  std::printf(
      "\nWhere the start-up goes, seen from inside: Korvel built through its library beside "
      "the\n  bare window, %zu runs each A B A B, fresh home each; ms from "
      "exec, median; the pages' own clocks placed\n  by their wall-clock origins; - where a "
      "page has no such stage\n",
      std::min(korvel.size(), bare.size()));
  std::printf("  %-52s %9s %9s\n", "", "Korvel", "bare");
  for (const auto& stage : kStages) {
    std::printf("  %-52s", stage[1]);
    print_cell(median_at(korvel, stage[0]));
    print_cell(median_at(bare, stage[0]));
    std::printf("\n");
  }
  std::printf("  stretches:\n");
  for (const auto& span : kSpans) {
    std::printf("  %-52s", span[0]);
    print_cell(median_span(korvel, span[1], span[2]));
    print_cell(median_span(bare, span[1], span[2]));
    std::printf("\n");
  }
  for (auto [name, runs] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    std::vector<double> counts;
    std::vector<double> longest;
    for (const StageRun& run : *runs) {
      // Stays 0 with fewer than two frames; frames at 300, 316 and 366 give 50.
      double gap = 0;
      for (std::size_t i = 1; i < run.frames.size(); ++i) {
        gap = std::max(gap, run.frames[i] - run.frames[i - 1]);
      }
      counts.push_back(static_cast<double>(run.frames.size()));
      longest.push_back(gap);
    }
    std::printf(
        "  %s: animation frames in the first second after its first: %.0f, the longest gap "
        "%.0f ms (medians)\n",
        name, median_if_any(counts).value_or(0), median_if_any(longest).value_or(0));
  }
  std::printf(
      "  the page scheme's first answer of each packed file (decompression included), ms:\n");
  if (!korvel.empty()) {
    // The first run names the files, so each list below holds at least that run's value.
    for (const auto& [file, unused] : korvel.front().serving) {
      std::vector<double> values;
      for (const StageRun& run : korvel) {
        if (auto found = run.serving.find(file); found != run.serving.end()) {
          values.push_back(found->second);
        }
      }
      std::printf("    %-50s %9.2f\n", file.c_str(), median_if_any(values).value_or(-1));
    }
  }
}

}  // namespace korvel::bench
