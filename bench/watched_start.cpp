/*
 * Times a program's start by looking at the display again and again until its dashboard's cards
 * show, and can then read the memory of its processes. Both ways to time a start share one loop,
 * which notes each stage at the first look that finds it. The display has to be clear before the
 * child starts, or an earlier window would pass for the new one; measure_start sees to this
 * itself, while wait_until_shown leaves it to its caller.
 */
#include "watched_start.h"

#include <optional>
#include <thread>

#include "first_content.h"
#include "program_processes.h"
#include "support/temp_home.h"

namespace korvel::bench {
namespace {

// Watches the display (and the child's processes) from the child's exec until its dashboard
// shows, by the same rules for every program.
Result<StartStages> watch_start(const Child& child, const testing::ScreenReader& screen) {
  StartStages stages;
  while (true) {
    const std::vector<testing::Rgb> pixels = screen.sample_rows(kSampledRows);
    // Taken after the pixels are read, so a stage's time includes the look that found it.
    const auto now = Clock::now();
    const double at = std::chrono::duration<double, std::milli>(now - child.started()).count();
    const ScreenState state = read_state(pixels);
    if (stages.window_ms < 0 && shows_window(state)) {
      stages.window_ms = at;
    }
    if (stages.web_process_ms < 0 && has_web_process(child.pid())) {
      stages.web_process_ms = at;
    }
    // Looks are counted only until the first content, and the white test goes first, so no look
    // counts as both.
    if (stages.first_content_ms < 0) {
      if (shows_first_content(state)) {
        stages.first_content_ms = at;
      } else if (shows_white_frame(state)) {
        ++stages.white_looks;
      } else if (shows_window(state)) {
        ++stages.empty_looks;
      }
    }
    if (stages.shown_ms < 0 && shows_dashboard(state)) {
      stages.shown_ms = at;
    }
    // The cards in colours as vivid as the tests' dashboard rule asks: the entrance well under
    // way, a look or two after the dashboard's own marks.
    if (testing::vivid_share(pixels) >= testing::kDashboardVividShare) {
      stages.cards_half_ms = at;
      // Vivid cards imply both stages even when no look caught them singly, so shown_ms is set on
      // every success.
      for (double* stage : {&stages.first_content_ms, &stages.shown_ms}) {
        if (*stage < 0) {
          *stage = at;
        }
      }
      return stages;
    }
    // Tested after the look, so a dashboard found late still counts.
    if (now - child.started() > kShowLimit) {
      return failure("nothing on the display within " + std::to_string(kShowLimit.count()) + " s");
    }
    if (!child.running()) {
      return failure("the program ended before it showed anything");
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace

Status wait_for_clear_screen(const testing::ScreenReader& screen) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (true) {
    const std::vector<testing::Rgb> pixels = screen.sample_rows(kSampledRows);
    // Vivid cards left on the display would end the next watch at its first look.
    if (!shows_window(read_state(pixels)) &&
        testing::vivid_share(pixels) < testing::kDashboardVividShare) {
      return {};
    }
    if (Clock::now() > deadline) {
      return failure("the display still shows an earlier window after 10 s");
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

Result<double> wait_until_shown(const Child& child, const testing::ScreenReader& screen) {
  KORVEL_ASSIGN_OR_RETURN(StartStages stages, watch_start(child, screen));
  return stages.shown_ms;
}

Result<StartSample> measure_start(const std::string& program, const testing::ScreenReader& screen,
                                  const std::vector<std::string>& extra_environment) {
  // Declared before the child, so it is destroyed after it.
  testing::TempHome home;  // a first start, as after installing
  if (Status cleared = wait_for_clear_screen(screen); !cleared) {
    return cleared.failure();
  }
  Child child({program}, extra_environment);
  StartSample sample;
  KORVEL_ASSIGN_OR_RETURN(sample.stages, watch_start(child, screen));
  sample.shown_ms = sample.stages.shown_ms;

  std::this_thread::sleep_for(kSettle);
  const std::optional<MemoryUse> ui = memory_use(child.pid());
  const HelperMemory helpers = helper_memory(child.pid());
  // With no web or network process found there is no figure to report, so the sample fails.
  if (!ui || helpers.web_processes == 0 || helpers.network_processes == 0) {
    return failure("could not read the memory of the UI, web and network processes of " + program);
  }
  sample.ui = *ui;
  sample.web = helpers.web;
  sample.network = helpers.network;
  return sample;
}

}  // namespace korvel::bench
