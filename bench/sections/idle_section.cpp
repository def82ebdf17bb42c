// Idle CPU of the product binary with its dashboard shown, its window focused and unfocused.

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_processes.h"
#include "sections/section.h"
#include "statistics.h"
#include "support/temp_home.h"
#include "watched_start.h"
#include "window_focus.h"

namespace korvel::bench {
namespace {

constexpr auto kIdlePhase = std::chrono::seconds(10);

// Share of one core that the program and its helpers use over `phase`.
Result<double> idle_share(const Child& child, std::chrono::seconds phase) {
  const std::vector<RelatedProcess> below = descendants_of(child.pid());
  const auto begin_at = Clock::now();
  KORVEL_ASSIGN_OR_RETURN(TreeCpu begin, tree_cpu_seconds(child.pid(), below));
  std::this_thread::sleep_for(phase);
  KORVEL_ASSIGN_OR_RETURN(TreeCpu end, tree_cpu_seconds(child.pid(), below));
  return (end.total - begin.total) / std::chrono::duration<double>(Clock::now() - begin_at).count();
}

struct IdleCpu {
  double focused_moving = 0;     // right after the focus came, the animations going
  double focused_untouched = 0;  // a minute after the last input, the window still focused
  double unfocused = 0;
};

// The page stops its endless animations at most this long after the last input.
constexpr auto kQuietAfterInput = std::chrono::seconds(30);
constexpr auto kUntouched = std::chrono::seconds(60);

// The product binary left alone with its dashboard shown: with its window focused right after
// the focus came (the focus counts as the learner's input, so the animations run), then the same
// window a minute later with nobody touching it, then with the focus taken away from it, as when
// the user works in another window.
Result<IdleCpu> measure_idle(const testing::ScreenReader& screen) {
  testing::TempHome home;
  if (Status cleared = wait_for_clear_screen(screen); !cleared) {
    return cleared.failure();
  }
  Child child({KORVEL_BINARY});
  KORVEL_ASSIGN_OR_RETURN(double shown, wait_until_shown(child, screen));
  (void)shown;
  WindowFocus focus;
  const unsigned long window = focus.window_of(child.pid());
  if (window == 0) {
    return failure("no shown window of the program on the display");
  }
  // The tiles' entrance and the tracker's first save settle first.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  IdleCpu idle;
  focus.focus(window);
  const auto focused_at = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  static_assert(kIdlePhase + std::chrono::seconds(1) < kQuietAfterInput / 2);
  KORVEL_ASSIGN_OR_RETURN(idle.focused_moving, idle_share(child, kIdlePhase));
  std::this_thread::sleep_until(focused_at + kUntouched);
  KORVEL_ASSIGN_OR_RETURN(idle.focused_untouched, idle_share(child, kIdlePhase));
  focus.unfocus();
  // The page holds its animations still a few seconds after the window has lost the focus; the
  // figure is the state it settles in.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  KORVEL_ASSIGN_OR_RETURN(idle.unfocused, idle_share(child, kIdlePhase));
  return idle;
}
void print_idle(const IdleCpu& idle) {
  std::printf(
      "\nIdle CPU of the product binary with its dashboard shown, all its processes (UI, web, "
      "network,\n  sandbox helpers), %lld s each, %% of one core\n",
      static_cast<long long>(kIdlePhase.count()));
  std::printf(
      "  window focused, %lld s untouched: %6.2f %%   (target < 2 %%, %s)\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kUntouched).count()),
      idle.focused_untouched * 100, verdict(idle.focused_untouched < 0.02));
  std::printf(
      "  window focused, just touched:  %6.2f %%   (animations going; what they cost: %.2f %% "
      "of a core, no target)\n",
      idle.focused_moving * 100, (idle.focused_moving - idle.focused_untouched) * 100);
  std::printf("  window unfocused:              %6.2f %%   (target < 1 %%, %s)\n",
              idle.unfocused * 100, verdict(idle.unfocused < 0.01));
}

Result<TableLines> run_idle(const BenchContext& context) {
  KORVEL_ASSIGN_OR_RETURN(IdleCpu idle, measure_idle(*context.screen));
  print_idle(idle);
  return TableLines{
      table_line("  idle, focused, a minute untouched:    %6.2f %%   (target < 2 %%, %s)\n",
                 idle.focused_untouched * 100, verdict(idle.focused_untouched < 0.02)),
      table_line("  idle, unfocused:                      %6.2f %%   (target < 1 %%, %s)\n",
                 idle.unfocused * 100, verdict(idle.unfocused < 0.01))};
}

}  // namespace

Section idle_section() {
  return {.name = "idle", .title = "Idle CPU", .run = run_idle};
}

}  // namespace korvel::bench
