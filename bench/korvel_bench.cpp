// Korvel's benchmark. The start-up figures are taken from outside, as a user sees them: the
// product binary, started with a fresh home and nothing else, timed from exec until the X
// display shows its dashboard, and its memory, beside a bare WebKit window with the engine's
// default settings, which is the limit for this engine; then the product's idle CPU with its
// window focused and unfocused, and its start-up while the icon sheet's server stalls. The
// bridge figures (round trip, activity storm) come from an in-process harness, labelled as such.
// The targets are printed, not enforced: the exit status says only whether the measurements
// could be made.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "first_content.h"
#include "graphics/acceleration_policy.h"
#include "graphics/graphics_devices.h"
#include "learner_actions.h"
#include "memory_trend.h"
#include "process_cpu.h"
#include "process_memory.h"
#include "save_cadence.h"
#include "start_stages.h"
#include "support/screen_pixels.h"
#include "support/session_bus.h"
#include "support/silent_server.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"
#include "window_focus.h"

namespace korvel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::spawn_process;
using testing::stop_process;

constexpr int kPairs = 5;
constexpr int kStalledRuns = 3;
constexpr int kRoundTripCalls = 2000;  // set in the page script as well
// The page times up to kRoundTripCalls sequential calls in each series, for at most 20 s (its
// budget, set in the harness); fewer than this many calls is no figure.
constexpr int kRoundTripMinCalls = 100;
constexpr auto kRoundTripLimit = std::chrono::seconds(150);
// Memory is read once the page has had this long to settle after it reached the display.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kPaintLimit = std::chrono::seconds(60);
// Long enough for a start that waits on a stalled network request, which the program must not.
constexpr auto kShowLimit = std::chrono::seconds(90);
constexpr auto kPollEvery = std::chrono::milliseconds(25);
constexpr auto kIdlePhase = std::chrono::seconds(10);

// Rows of the display read at each look: one every 5 pixels of a 1200-pixel screen, so that a
// line of text is always crossed.
constexpr int kSampledRows = 240;

// What a start showed, in milliseconds from exec; -1 where it was never seen.
struct StartStages {
  double window_ms = -1;         // a window of the program on the display
  double web_process_ms = -1;    // its web process running (seen in /proc)
  double first_content_ms = -1;  // the page's first content: its ground with its text
  double shown_ms = -1;          // its dashboard's own marks (see shows_dashboard)
  double cards_half_ms = -1;     // its cards faded in to about half their strength
  int white_looks = 0;           // looks that found a white frame before the first content
  int empty_looks = 0;           // looks that found the window with no content yet
};

struct StartSample {
  StartStages stages;
  double shown_ms = 0;
  MemoryUse ui;
  MemoryUse web;
  MemoryUse network;
};

// A child started with its standard output on a pipe, ended (with its helpers) on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extra_environment = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    started_ = Clock::now();
    pid_ = spawn_process(argv, fds[1], extra_environment);
    ::close(fds[1]);
    output_ = fds[0];
  }
  ~Child() {
    stop();
    if (output_ >= 0) {
      ::close(output_);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  bool running() const {
    auto fields = stat_fields(pid_);
    return pid_ > 0 && fields && !fields->empty() && (*fields)[0] != "Z";
  }

  // The next whole line starting with `prefix`; earlier lines are skipped.
  Result<std::string> read_line(const std::string& prefix, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pid_ > 0) {
      for (std::size_t end; (end = received_.find('\n')) != std::string::npos;) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        if (line.compare(0, prefix.size(), prefix) == 0) {
          return line;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        return failure("no \"" + prefix + "\" line within " + std::to_string(limit.count()) + " s");
      }
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
        char buffer[65536];
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count <= 0) {
          return failure("the child ended before printing \"" + prefix + "\"");
        }
        received_.append(buffer, static_cast<std::size_t>(count));
      }
    }
    return failure("the child could not be started");
  }

  // Ends the child and waits until its web engine helpers have gone too, so that the next
  // measurement does not share the machine with them.
  void stop() {
    if (pid_ <= 0) {
      return;
    }
    const std::vector<RelatedProcess> helpers = descendants_of(pid_);
    stop_process(pid_);
    pid_ = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (const RelatedProcess& helper : helpers) {
      while (::kill(helper.pid, 0) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Checked by name, in case the number has gone to another process meanwhile.
      if (program_of(helper.pid) == helper.program) {
        ::kill(helper.pid, SIGKILL);
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point started_;
  std::string received_;
};

// The web engine's helper processes, as their programs are named.
constexpr char kWebProcess[] = "WebKitWebProcess";
constexpr char kNetworkProcess[] = "WebKitNetworkProcess";

// The memory of the program's web and network processes, each kind summed over its processes.
struct HelperMemory {
  MemoryUse web;
  MemoryUse network;
  int web_processes = 0;
  int network_processes = 0;
};

HelperMemory helper_memory(const Child& child) {
  HelperMemory helpers;
  for (const RelatedProcess& process : descendants_of(child.pid())) {
    const std::optional<MemoryUse> use = memory_use(process.pid);
    if (use && process.program == kWebProcess) {
      helpers.web += *use;
      ++helpers.web_processes;
    } else if (use && process.program == kNetworkProcess) {
      helpers.network += *use;
      ++helpers.network_processes;
    }
  }
  return helpers;
}

// Waits until no earlier window shows on the display any more.
Status wait_for_clear_screen(const testing::ScreenReader& screen) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (true) {
    const std::vector<testing::Rgb> pixels = screen.sample_rows(kSampledRows);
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

bool has_web_process(pid_t root) {
  for (const RelatedProcess& process : descendants_of(root)) {
    if (process.program == kWebProcess) {
      return true;
    }
  }
  return false;
}

// Watches the display (and the child's processes) from the child's exec until its dashboard
// shows, by the same rules for every program.
Result<StartStages> watch_start(const Child& child, const testing::ScreenReader& screen) {
  StartStages stages;
  while (true) {
    const std::vector<testing::Rgb> pixels = screen.sample_rows(kSampledRows);
    const auto now = Clock::now();
    const double at = std::chrono::duration<double, std::milli>(now - child.started()).count();
    const ScreenState state = read_state(pixels);
    if (stages.window_ms < 0 && shows_window(state)) {
      stages.window_ms = at;
    }
    if (stages.web_process_ms < 0 && has_web_process(child.pid())) {
      stages.web_process_ms = at;
    }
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
      for (double* stage : {&stages.first_content_ms, &stages.shown_ms}) {
        if (*stage < 0) {
          *stage = at;
        }
      }
      return stages;
    }
    if (now - child.started() > kShowLimit) {
      return failure("nothing on the display within " + std::to_string(kShowLimit.count()) + " s");
    }
    if (!child.running()) {
      return failure("the program ended before it showed anything");
    }
    std::this_thread::sleep_for(kPollEvery);
  }
}

// Milliseconds from the child's exec to the first read-back of the display that shows its
// dashboard.
Result<double> wait_until_shown(const Child& child, const testing::ScreenReader& screen) {
  KORVEL_ASSIGN_OR_RETURN(StartStages stages, watch_start(child, screen));
  return stages.shown_ms;
}

Result<StartSample> measure_start(const std::string& program, const testing::ScreenReader& screen,
                                  const std::vector<std::string>& extra_environment = {}) {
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
  const HelperMemory helpers = helper_memory(child);
  if (!ui || helpers.web_processes == 0 || helpers.network_processes == 0) {
    return failure("could not read the memory of the UI, web and network processes of " + program);
  }
  sample.ui = *ui;
  sample.web = helpers.web;
  sample.network = helpers.network;
  return sample;
}

// CPU seconds of a program and every process below it, and of its web processes alone.
struct TreeCpu {
  double total = 0;
  double web = 0;
};

Result<TreeCpu> tree_cpu_seconds(pid_t root, const std::vector<RelatedProcess>& below) {
  const std::optional<double> own = cpu_seconds(root);
  if (!own) {
    return failure("the program has gone");
  }
  TreeCpu cpu;
  cpu.total = *own;
  for (const RelatedProcess& process : below) {
    const std::optional<double> used = cpu_seconds(process.pid);
    if (!used) {
      return failure(process.program + " has gone");
    }
    cpu.total += *used;
    if (process.program == kWebProcess) {
      cpu.web += *used;
    }
  }
  return cpu;
}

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

// The machine's load averages over the last 1, 5 and 15 minutes, from /proc/loadavg: the bench
// shares the machine, and a figure means little without them. -1 where unreadable.
struct LoadAverages {
  double one = -1;
  double five = -1;
  double fifteen = -1;
};

LoadAverages read_load_averages() {
  LoadAverages load;
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file != nullptr) {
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

// A section's figures mean little without the load the machine had while they were taken.
void print_section_load(const std::string& before) {
  std::printf("  load average (1, 5, 15 min): %s before the section, %s after it\n", before.c_str(),
              load_averages().c_str());
}

// The program's shown window, given the keyboard focus, and where it lies on the display.
Result<WindowBounds> focus_window_of(const Child& child, WindowFocus& focus) {
  const unsigned long window = focus.window_of(child.pid());
  if (window == 0) {
    return failure("no shown window of the program on the display");
  }
  const WindowBounds bounds = focus.bounds_of(window);
  if (bounds.width == 0 || bounds.height == 0) {
    return failure("cannot read where the program's window lies");
  }
  focus.focus(window);
  return bounds;
}

// A program started with a fresh home on a clear display, its page shown and settled for a few
// seconds (entrance animations, first save), its window focused.
struct FocusedProgram {
  explicit FocusedProgram(const std::string& program) : child({program}) {}

  testing::TempHome home;
  Child child;
  WindowFocus focus;
  WindowBounds bounds;
};

Result<std::unique_ptr<FocusedProgram>> start_focused(const std::string& program,
                                                      const testing::ScreenReader& screen) {
  if (Status cleared = wait_for_clear_screen(screen); !cleared) {
    return cleared.failure();
  }
  auto started = std::make_unique<FocusedProgram>(program);
  KORVEL_ASSIGN_OR_RETURN(double shown, wait_until_shown(started->child, screen));
  (void)shown;
  std::this_thread::sleep_for(std::chrono::seconds(3));
  KORVEL_ASSIGN_OR_RETURN(started->bounds, focus_window_of(started->child, started->focus));
  return started;
}

constexpr auto kInUsePhase = std::chrono::seconds(30);
constexpr auto kPointerEvery = std::chrono::milliseconds(500);
constexpr int kInUseRuns = 3;

// One in-use measurement: the share of a core, the web processes' part of it, and the load the
// machine had meanwhile.
struct InUseRun {
  double share = 0;
  double web_share = 0;
  double load = 0;
};

// A program with its page shown and its window focused while the pointer moves over the page,
// onto another element every half second, for kInUsePhase: all its processes' CPU time over
// that time. The page has had a few seconds to settle first (entrance animations, first save).
Result<InUseRun> measure_in_use(const std::string& program, const testing::ScreenReader& screen) {
  KORVEL_ASSIGN_OR_RETURN(std::unique_ptr<FocusedProgram> started, start_focused(program, screen));
  const Child& child = started->child;
  const std::vector<ScreenPoint> path = dashboard_pointer_path(started->bounds);
  const std::vector<RelatedProcess> below = descendants_of(child.pid());
  const auto begin_at = Clock::now();
  KORVEL_ASSIGN_OR_RETURN(TreeCpu begin, tree_cpu_seconds(child.pid(), below));
  for (std::size_t step = 0; Clock::now() < begin_at + kInUsePhase; ++step) {
    move_pointer(path[step % path.size()]);
    std::this_thread::sleep_until(begin_at + (step + 1) * kPointerEvery);
  }
  KORVEL_ASSIGN_OR_RETURN(TreeCpu end, tree_cpu_seconds(child.pid(), below));
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin_at).count();
  InUseRun run;
  run.share = (end.total - begin.total) / elapsed;
  run.web_share = (end.web - begin.web) / elapsed;
  run.load = load_average();
  return run;
}

struct InUse {
  std::vector<InUseRun> korvel;
  std::vector<InUseRun> bare;
};

Result<InUse> measure_in_use_pairs(const testing::ScreenReader& screen) {
  InUse in_use;
  for (int run = 0; run < kInUseRuns; ++run) {
    KORVEL_ASSIGN_OR_RETURN(InUseRun korvel, measure_in_use(KORVEL_BINARY, screen));
    in_use.korvel.push_back(korvel);
    KORVEL_ASSIGN_OR_RETURN(InUseRun bare, measure_in_use(BENCH_BARE_WINDOW, screen));
    in_use.bare.push_back(bare);
  }
  return in_use;
}

// One reading of the soak: the memory of each process kind, summed over its processes.
struct SoakReading {
  double minute = 0;
  MemoryUse ui;
  MemoryUse web;
  MemoryUse network;
  int web_processes = 0;
  double load = 0;  // the machine's one-minute load average at the reading

  // One measure of memory (PSS, USS, anonymous) of all the processes together.
  double all_mib(long MemoryUse::*part) const {
    return static_cast<double>(ui.*part + web.*part + network.*part) / 1024;
  }
};

struct Soak {
  int minutes = 0;
  std::vector<SoakReading> readings;
  int trips = 0;
  int panel_openings = 0;
  std::vector<std::string> problems;  // steps of the script that did not go as meant
};

Result<SoakReading> read_soak_memory(const Child& child, double minute) {
  SoakReading reading;
  reading.minute = minute;
  reading.load = load_average();
  const std::optional<MemoryUse> ui = memory_use(child.pid());
  if (!ui) {
    return failure("the program has gone");
  }
  reading.ui = *ui;
  const HelperMemory helpers = helper_memory(child);
  reading.web = helpers.web;
  reading.network = helpers.network;
  reading.web_processes = helpers.web_processes;
  return reading;
}

// Waits until the display does or does not show the dashboard's colours; false after `limit`.
bool wait_for_dashboard(const testing::ScreenReader& screen, bool shown,
                        std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const bool vivid =
        testing::vivid_share(screen.sample_rows(kSampledRows)) >= testing::kDashboardVividShare;
    if (vivid == shown) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A trip into the platform and back: a click on a tile hands the window over to the platform's
// page (with no platform here, its failure page, which the window shows in its place); from
// there the keyboard takes "Back to the dashboard", the second of its buttons. The step that did
// not go as meant, if any.
std::optional<std::string> take_trip(const testing::ScreenReader& screen,
                                     const WindowBounds& bounds) {
  click_at(first_tile(bounds));
  if (!wait_for_dashboard(screen, false, std::chrono::seconds(15))) {
    return "a tile's click did not leave the dashboard";
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  press_key("Tab");
  press_key("Return");
  if (!wait_for_dashboard(screen, true, std::chrono::seconds(20))) {
    return "\"Back to the dashboard\" did not bring the dashboard back";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Back on the dashboard, the keyboard starts from the top: the device-information button.
  press_key("Tab");
  return std::nullopt;
}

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
  KORVEL_ASSIGN_OR_RETURN(SoakReading first, read_soak_memory(child, 0));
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
            child, std::chrono::duration<double, std::ratio<60>>(Clock::now() - begin_at).count()));
    soak.readings.push_back(reading);
    std::printf("  soak minute %d: %.1f MiB PSS, %.1f MiB USS (load %.1f)\n", minute + 1,
                reading.all_mib(&MemoryUse::pss_kib), reading.all_mib(&MemoryUse::private_kib),
                reading.load);
    std::fflush(stdout);
  }
  return soak;
}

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
  KORVEL_ASSIGN_OR_RETURN(SoakReading first, read_soak_memory(child, 0));
  trips.readings.push_back(first);
  for (int trip = 1; trip <= count; ++trip) {
    if (std::optional<std::string> missed = take_trip(screen, started->bounds)) {
      trips.problems.push_back("trip " + std::to_string(trip) + ": " + *missed);
    }
    if (!child.running()) {
      return failure("the program ended during the trips");
    }
    KORVEL_ASSIGN_OR_RETURN(SoakReading reading, read_soak_memory(child, trip));
    trips.readings.push_back(reading);
  }
  return trips;
}

struct StalledStarts {
  std::vector<double> shown_ms;
  int held_connections = 0;
};

// The product binary with the system's proxy (https_proxy, which the web engine's network
// process honours) at a loopback port that accepts every connection and never answers.
Result<StalledStarts> measure_stalled_starts(const testing::ScreenReader& screen) {
  testing::SilentServer proxy(testing::SilentServer::Kind::kStalls);
  if (!proxy.ok()) {
    return failure("cannot open the stalling proxy's port");
  }
  StalledStarts starts;
  for (int run = 0; run < kStalledRuns; ++run) {
    KORVEL_ASSIGN_OR_RETURN(StartSample sample, measure_start(KORVEL_BINARY, screen,
                                                              {"https_proxy=" + proxy.url(),
                                                               "HTTPS_PROXY=" + proxy.url()}));
    starts.shown_ms.push_back(sample.shown_ms);
  }
  starts.held_connections = proxy.connections();
  return starts;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank percentile.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

// Figures of one series of sequential calls, from the clock readings around them.
struct CallSeries {
  int calls = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  // The same calls in consecutive groups, each call timed as its group's mean: readable when
  // the page's clock is coarser than one call.
  double group_median_ms = 0;
  double group_p99_ms = 0;
  double total_ms = 0;
};

constexpr int kGroup = 20;

// `stamps` holds the clock reading before the first call and after each call.
Result<CallSeries> call_series(const std::vector<double>& stamps) {
  if (stamps.size() < static_cast<std::size_t>(kRoundTripMinCalls) + 1) {
    return failure("the page timed only " + std::to_string(stamps.size()) +
                   " points within its budget, fewer than " +
                   std::to_string(kRoundTripMinCalls + 1));
  }
  std::vector<double> calls;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    calls.push_back(stamps[i] - stamps[i - 1]);
  }
  std::vector<double> groups;
  for (std::size_t i = kGroup; i < stamps.size(); i += kGroup) {
    groups.push_back((stamps[i] - stamps[i - kGroup]) / kGroup);
  }
  CallSeries series;
  series.calls = static_cast<int>(calls.size());
  series.median_ms = median(calls);
  series.p99_ms = percentile(calls, 99);
  series.max_ms = *std::max_element(calls.begin(), calls.end());
  series.group_median_ms = median(groups);
  series.group_p99_ms = percentile(groups, 99);
  series.total_ms = stamps.back() - stamps.front();
  return series;
}

struct RoundTrips {
  double resolution_ms = 0;
  CallSeries running;
  double concurrent_ms = 0;
  CallSeries paused;
};

Result<RoundTrips> measure_round_trips() {
  testing::TempHome home;
  Child child({BENCH_KORVEL_WINDOW, "round-trip"});
  KORVEL_ASSIGN_OR_RETURN(std::string painted, child.read_line("painted", kPaintLimit));
  (void)painted;
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line("round-trip", kRoundTripLimit));
  const std::string prefix = "round-trip ";
  if (line.compare(0, prefix.size(), prefix) != 0) {
    return failure("the page's calls failed: " + line);
  }
  try {
    const nlohmann::json figures = nlohmann::json::parse(line.substr(prefix.size()));
    RoundTrips result;
    result.resolution_ms = figures.at("resolution").get<double>();
    KORVEL_ASSIGN_OR_RETURN(result.running,
                            call_series(figures.at("running").get<std::vector<double>>()));
    result.concurrent_ms = figures.at("concurrentMs").get<double>();
    KORVEL_ASSIGN_OR_RETURN(result.paused,
                            call_series(figures.at("paused").get<std::vector<double>>()));
    return result;
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("unreadable figures from the page: ") + error.what());
  }
}

constexpr int kStageRuns = 5;
// One start of a harness that prints "stages " once its page has painted.
Result<StageRun> measure_stage_run(const std::string& program) {
  testing::TempHome home;
  const double spawned_epoch_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  Child child({program, "stages"});
  const std::string prefix = "stages ";
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line(prefix, kPaintLimit));
  return read_stage_run(line.substr(prefix.size()), spawned_epoch_ms);
}

struct PageStages {
  std::vector<StageRun> korvel;
  std::vector<StageRun> bare;
};

Result<PageStages> measure_page_stages() {
  PageStages result;
  for (int run = 0; run < kStageRuns; ++run) {
    KORVEL_ASSIGN_OR_RETURN(StageRun korvel, measure_stage_run(BENCH_KORVEL_WINDOW));
    result.korvel.push_back(korvel);
    KORVEL_ASSIGN_OR_RETURN(StageRun bare, measure_stage_run(BENCH_BARE_WINDOW));
    result.bare.push_back(bare);
  }
  return result;
}

void print_page_stages(const PageStages& stages) {
  print_stage_table(stages.korvel, stages.bare);
}

// Strips a copy, as a release package would ship it; the build keeps its debug information.
Result<std::uintmax_t> stripped_size(const std::string& binary) {
  std::string copy = (std::filesystem::temp_directory_path() / "korvel-stripped-XXXXXX").string();
  const int fd = ::mkstemp(copy.data());
  if (fd < 0) {
    return failure("cannot create a temporary file");
  }
  ::close(fd);
  const pid_t strip = spawn_process({"strip", "-o", copy, binary});
  int status = 0;
  const bool stripped = strip > 0 && ::waitpid(strip, &status, 0) == strip && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(copy, error);
  std::filesystem::remove(copy, error);
  if (!stripped) {
    return failure("strip failed on " + binary);
  }
  return size;
}

const char* verdict(bool met) {
  return met ? "met" : "MISSED";
}

void print_row(const char* label, double korvel, double bare, const char* unit, bool target) {
  const double ratio = korvel / bare;
  std::printf("  %-22s %9.1f %9.1f %-3s %7.2f", label, korvel, bare, unit, ratio);
  if (target) {
    std::printf("   <= 1.15  %s", verdict(ratio <= 1.15));
  }
  std::printf("\n");
}

double median_of(const std::vector<StartSample>& samples,
                 const std::function<double(const StartSample&)>& field) {
  std::vector<double> values;
  for (const StartSample& sample : samples) {
    values.push_back(field(sample));
  }
  return median(values);
}

void print_stage_row(const char* label, const std::vector<StartSample>& korvel,
                     const std::vector<StartSample>& bare, double StartStages::*stage) {
  const auto of = [stage](const std::vector<StartSample>& samples) {
    std::vector<double> values;
    for (const StartSample& sample : samples) {
      if (sample.stages.*stage >= 0) {
        values.push_back(sample.stages.*stage);
      }
    }
    return values.empty() ? -1.0 : median(values);
  };
  std::printf("  %-30s %9.0f %9.0f ms\n", label, of(korvel), of(bare));
}

// Each round's ratio of a Korvel figure to the bare window's first content.
std::vector<double> ratios_to_bare(const std::vector<StartSample>& korvel,
                                   const std::vector<StartSample>& bare,
                                   double StartStages::*stage) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < korvel.size() && i < bare.size(); ++i) {
    ratios.push_back(korvel[i].stages.*stage / bare[i].stages.first_content_ms);
  }
  return ratios;
}

// The learner waits for the dashboard itself: its header and its first cards drawn.
constexpr double kDashboardTarget = 1.10;

double dashboard_ratio(const std::vector<StartSample>& korvel,
                       const std::vector<StartSample>& bare) {
  return median(ratios_to_bare(korvel, bare, &StartStages::shown_ms));
}

// One line of ratios to the bare window: the median against `target` (none: a figure only), then
// each round.
void print_ratio_line(const char* label, const std::vector<StartSample>& korvel,
                      const std::vector<StartSample>& bare, double StartStages::*stage,
                      std::optional<double> target, const char* target_text) {
  const std::vector<double> ratios = ratios_to_bare(korvel, bare, stage);
  const double ratio = median(ratios);
  if (target) {
    std::printf("  %s: %.2f   (%s, %s)\n", label, ratio, target_text, verdict(ratio <= *target));
  } else {
    std::printf("  %s: %.2f   (%s)\n", label, ratio, target_text);
  }
  std::printf("    each round (Korvel/bare ms):");
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    std::printf(" %.0f/%.0f=%.2f", korvel[i].stages.*stage, bare[i].stages.first_content_ms,
                ratios[i]);
  }
  std::printf("\n");
}

void print_start_up(const std::vector<StartSample>& korvel, const std::vector<StartSample>& bare) {
  std::printf(
      "The dashboard on screen as a learner sees it: exec to the first read-back of the X display "
      "(%d rows) that\n  shows the dashboard state's own marks, its header's letters on the ground "
      "and its first cards drawn in\n  their colours (their entrance under way), against the bare "
      "window's first content (its page's dark ground\n  with white letters; its block is drawn at "
      "once); %d rounds A B: Korvel as shipped, bare\n",
      kSampledRows, kPairs);
  char target[64];
  std::snprintf(target, sizeof target, "target <= %.2f", kDashboardTarget);
  print_ratio_line("dashboard, Korvel as shipped / bare", korvel, bare, &StartStages::shown_ms,
                   kDashboardTarget, target);
  // Korvel's first content was its start-up screen; it is now the dashboard's first frame, the
  // header drawn and the entrance animations beginning.
  print_ratio_line(
      "first content (Korvel: its first frame, where the entrance animations begin) / bare", korvel,
      bare, &StartStages::first_content_ms, 1.0, "no later than the bare page");
  // How far the designed entrance has gone by the tests' dashboard rule: its pace, not a wait.
  print_ratio_line("cards faded in to about half strength / bare", korvel, bare,
                   &StartStages::cards_half_ms, std::nullopt, "the entrance's own pace, no target");
  for (auto [name, samples] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    int white_runs = 0;
    int white_looks = 0;
    int empty_looks = 0;
    for (const StartSample& sample : *samples) {
      white_runs += sample.stages.white_looks > 0 ? 1 : 0;
      white_looks += sample.stages.white_looks;
      empty_looks += sample.stages.empty_looks;
    }
    std::printf(
        "    %s: a white frame before the first content in %d of %zu runs (%d looks); a window "
        "without content in %d looks\n",
        name, white_runs, samples->size(), white_looks, empty_looks);
  }
  std::printf(
      "\nWhere the start-up goes, seen from outside (exec to each stage, median ms; looks every "
      "%lld ms)\n",
      static_cast<long long>(kPollEvery.count()));
  std::printf("  %-30s %9s %9s\n", "", "Korvel", "bare");
  print_stage_row("web process running", korvel, bare, &StartStages::web_process_ms);
  print_stage_row("window on the display", korvel, bare, &StartStages::window_ms);
  print_stage_row("first content", korvel, bare, &StartStages::first_content_ms);
  print_stage_row("dashboard / page block", korvel, bare, &StartStages::shown_ms);
  print_stage_row("cards at about half strength", korvel, bare, &StartStages::cards_half_ms);
  std::printf("\n  %-22s %9s %9s %-3s %7s\n", "", "Korvel", "bare", "", "ratio");
  auto shown = [](const StartSample& s) { return s.shown_ms; };
  print_row("time to the dashboard", median_of(korvel, shown), median_of(bare, shown), "ms", false);
  for (auto [name, samples] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    std::printf("    each run, %s (ms):", name);
    for (const StartSample& sample : *samples) {
      std::printf(" %.0f", sample.shown_ms);
    }
    std::printf("\n");
  }

  for (auto [kind, part] : {std::pair{"PSS", &MemoryUse::pss_kib},
                            std::pair{"private (USS, no target)", &MemoryUse::private_kib}}) {
    std::printf(
        "\nMemory: %s %lld s after the content reached the display, MiB, median per "
        "process kind\n",
        kind, static_cast<long long>(kSettle.count()));
    auto mib = [part](const MemoryUse& use) { return static_cast<double>(use.*part) / 1024; };
    const std::pair<const char*, std::function<double(const StartSample&)>> rows[] = {
        {"UI", [&](const StartSample& s) { return mib(s.ui); }},
        {"web process", [&](const StartSample& s) { return mib(s.web); }},
        {"network process", [&](const StartSample& s) { return mib(s.network); }},
        {"all three",
         [&](const StartSample& s) { return mib(s.ui) + mib(s.web) + mib(s.network); }},
    };
    for (const auto& [label, field] : rows) {
      print_row(label, median_of(korvel, field), median_of(bare, field), "MiB",
                part == &MemoryUse::pss_kib && std::string(label) == "all three");
    }
  }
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

constexpr double kInUseTarget = 0.15;
constexpr double kSoakGrowthTarget = 20;  // MiB per hour

double median_share(const std::vector<InUseRun>& runs) {
  std::vector<double> shares;
  for (const InUseRun& run : runs) {
    shares.push_back(run.share);
  }
  return median(shares);
}

void print_in_use_runs(const char* label, const std::vector<InUseRun>& runs) {
  std::printf("    each run, %s: ", label);
  for (const InUseRun& run : runs) {
    std::printf(" %.1f %% (web %.1f %%, load %.1f)", run.share * 100, run.web_share * 100,
                run.load);
  }
  std::printf("\n");
}

void print_in_use(const InUse& in_use) {
  const double korvel = median_share(in_use.korvel);
  std::printf(
      "\nCPU in use: the window focused, the pointer moved onto another element of the page every "
      "%lld ms for %lld s,\n  all the program's processes (UI, web, network, sandbox helpers), "
      "%% of one core, median of %d runs\n",
      static_cast<long long>(kPointerEvery.count()), static_cast<long long>(kInUsePhase.count()),
      kInUseRuns);
  std::printf("  Korvel, dashboard:             %6.2f %%   (target < %.0f %%, %s)\n", korvel * 100,
              kInUseTarget * 100, verdict(korvel < kInUseTarget));
  std::printf("  bare web view, static page:    %6.2f %%   (the engine's own cost, no target)\n",
              median_share(in_use.bare) * 100);
  print_in_use_runs("Korvel", in_use.korvel);
  print_in_use_runs("bare  ", in_use.bare);
}

// The slopes of PSS, USS and anonymous memory through `readings`, in MiB per `minute` times
// `scale`. PSS and USS move whenever another program on the machine maps or lets go of the same
// libraries; anonymous memory is what the processes allocate, and only they move it.
struct MemorySlopes {
  double pss = 0;
  double pss_file = 0;  // the part of the PSS slope in pages files back
  double uss = 0;
  double anonymous = 0;
};

using MemoryPart = long MemoryUse::*;

MemorySlopes memory_slopes(const std::vector<SoakReading>& readings,
                           const std::function<double(const SoakReading&, MemoryPart)>& pick,
                           double scale) {
  const auto slope = [&](MemoryPart part) {
    std::vector<MemoryReading> series;
    for (const SoakReading& reading : readings) {
      series.push_back({reading.minute, pick(reading, part)});
    }
    return growth_mib_per_step(series) * scale;
  };
  return {slope(&MemoryUse::pss_kib), slope(&MemoryUse::pss_file_kib),
          slope(&MemoryUse::private_kib), slope(&MemoryUse::anonymous_kib)};
}

double all_processes(const SoakReading& reading, MemoryPart part) {
  return reading.all_mib(part);
}

double web_processes(const SoakReading& reading, MemoryPart part) {
  return static_cast<double>(reading.web.*part) / 1024;
}

// The readings from the one at `from` on.
std::vector<SoakReading> readings_from(const std::vector<SoakReading>& readings, double from) {
  std::vector<SoakReading> kept;
  for (const SoakReading& reading : readings) {
    if (reading.minute >= from) {
      kept.push_back(reading);
    }
  }
  return kept;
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
  for (const std::string& problem : soak.problems) {
    std::printf("  script step missed: %s\n", problem.c_str());
  }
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
  for (const std::string& problem : trips.problems) {
    std::printf("  script step missed: %s\n", problem.c_str());
  }
}

void print_stalled(const StalledStarts& starts) {
  const double shown = median(starts.shown_ms);
  std::printf(
      "\nIcon sheet's server stalling: the product binary with https_proxy at a loopback port "
      "that accepts\n  and never answers (%d connections held), exec to the dashboard on the "
      "display\n",
      starts.held_connections);
  std::printf("  median %.0f ms (target < 2000 ms, %s); each run (ms):", shown,
              verdict(shown < 2000 && starts.held_connections > 0));
  for (double run : starts.shown_ms) {
    std::printf(" %.0f", run);
  }
  std::printf("\n");
  if (starts.held_connections == 0) {
    std::printf("  no request reached the proxy: this run did not stall the sheet\n");
  }
}

// The median checked against the target is the per-call one when the clock resolves a call
// well, else the per-group one.
void print_series(const char* label, const CallSeries& series, double resolution_ms) {
  const double checked =
      resolution_ms * 10 <= series.median_ms ? series.median_ms : series.group_median_ms;
  std::printf("  %s: median %.3f ms (target < 0.5 ms, %s), %d calls, %.0f calls/s\n", label,
              checked, verdict(checked < 0.5), series.calls,
              series.calls / (series.total_ms / 1000));
  std::printf("    per call:  median %.3f ms, p99 %.3f ms, max %.3f ms\n", series.median_ms,
              series.p99_ms, series.max_ms);
  std::printf("    per %d:    median %.3f ms, p99 %.3f ms\n", kGroup, series.group_median_ms,
              series.group_p99_ms);
}

void print_round_trips(const RoundTrips& trips) {
  std::printf(
      "\nBridge round trip (in-process harness: the program built through its library): "
      "load_local_time_data\n  called from the page's own world, up to %d calls in a row "
      "(at most 20 s a series)\n  "
      "(performance.now() resolution %.3f ms; \"per %d\" times each call as the mean "
      "of %d in a row)\n",
      kRoundTripCalls, trips.resolution_ms, kGroup, kGroup);
  print_series("as the page runs", trips.running, trips.resolution_ms);
  print_series("page animations paused", trips.paused, trips.resolution_ms);
  std::printf(
      "  %d calls in flight at once (as the page runs): all answered in %.1f ms, %.0f calls/s\n",
      kRoundTripCalls, trips.concurrent_ms, kRoundTripCalls / (trips.concurrent_ms / 1000));
}

// CPU time read at a phase edge of the activity run.
struct CpuReading {
  Clock::time_point at;
  double ui_s = 0;
  double web_s = 0;
};

struct PhaseCpu {
  double wall_s = 0;
  double ui_s = 0;
  double web_s = 0;

  double ui_share() const { return ui_s / wall_s; }
  double web_share() const { return web_s / wall_s; }
};

// What the page reported for one phase of calls, with or without the storm.
struct PagePhase {
  PhaseCpu cpu;
  long emitted = 0;
  long received = 0;  // by the extra native listener
  long largest_batch = 0;
  long failures = 0;
  double page_ms = 0;
  std::vector<double> delays_ms;
};

struct Activity {
  PagePhase calls;
  PagePhase storm;
  PhaseCpu idle;
  PhaseCpu idle_paused;
  long paused_animations = 0;
  PagePhase calls_paused;
  PagePhase storm_paused;
};

Result<CpuReading> read_cpu(pid_t ui, const std::vector<RelatedProcess>& web) {
  CpuReading reading;
  reading.at = Clock::now();
  const std::optional<double> ui_s = cpu_seconds(ui);
  if (!ui_s) {
    return failure("the UI process has gone");
  }
  reading.ui_s = *ui_s;
  for (const RelatedProcess& process : web) {
    const std::optional<double> web_s = cpu_seconds(process.pid);
    if (!web_s) {
      return failure("a web process has gone");
    }
    reading.web_s += *web_s;
  }
  return reading;
}

// Reads the CPU time at the child's "begin <phase>" and "end <phase>" lines.
Result<PhaseCpu> measure_phase(Child& child, const std::string& phase,
                               const std::vector<RelatedProcess>& web) {
  constexpr auto kLimit = std::chrono::seconds(60);
  KORVEL_ASSIGN_OR_RETURN(std::string begun, child.read_line("begin " + phase, kLimit));
  (void)begun;
  KORVEL_ASSIGN_OR_RETURN(CpuReading begin, read_cpu(child.pid(), web));
  KORVEL_ASSIGN_OR_RETURN(std::string ended, child.read_line("end " + phase, kLimit));
  (void)ended;
  KORVEL_ASSIGN_OR_RETURN(CpuReading end, read_cpu(child.pid(), web));
  PhaseCpu cpu;
  cpu.wall_s = std::chrono::duration<double>(end.at - begin.at).count();
  cpu.ui_s = end.ui_s - begin.ui_s;
  cpu.web_s = end.web_s - begin.web_s;
  return cpu;
}

Result<PagePhase> measure_page_phase(Child& child, const std::string& phase,
                                     const std::vector<RelatedProcess>& web) {
  PagePhase result;
  KORVEL_ASSIGN_OR_RETURN(result.cpu, measure_phase(child, phase, web));
  const std::string prefix = "result " + phase + " ";
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line(prefix, std::chrono::seconds(30)));
  try {
    const nlohmann::json figures = nlohmann::json::parse(line.substr(prefix.size()));
    const nlohmann::json& page = figures.at("page");
    result.received = figures.at("received").get<long>();
    result.emitted = page.at("emitted").get<long>();
    result.largest_batch = page.at("largestBatch").get<long>();
    result.failures = page.at("failures").get<long>();
    result.page_ms = page.at("elapsedMs").get<double>();
    result.delays_ms = page.at("delays").get<std::vector<double>>();
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("unreadable figures from the page: ") + error.what());
  }
  if (result.delays_ms.empty()) {
    return failure("no call of the " + phase + " phase was answered");
  }
  return result;
}

Result<Activity> measure_activity() {
  testing::TempHome home;
  Child child({BENCH_KORVEL_WINDOW, "activity"});
  KORVEL_ASSIGN_OR_RETURN(std::string painted, child.read_line("painted", kPaintLimit));
  (void)painted;
  KORVEL_ASSIGN_OR_RETURN(std::string injected,
                          child.read_line("injected", std::chrono::seconds(30)));
  (void)injected;
  std::vector<RelatedProcess> web;
  for (const RelatedProcess& process : descendants_of(child.pid())) {
    if (process.program == kWebProcess) {
      web.push_back(process);
    }
  }
  if (web.empty()) {
    return failure("no web process below the Korvel window");
  }
  Activity activity;
  KORVEL_ASSIGN_OR_RETURN(activity.calls, measure_page_phase(child, "calls", web));
  KORVEL_ASSIGN_OR_RETURN(activity.storm, measure_page_phase(child, "storm", web));
  KORVEL_ASSIGN_OR_RETURN(activity.idle, measure_phase(child, "idle", web));
  const std::string prefix = "result paused-animations ";
  KORVEL_ASSIGN_OR_RETURN(std::string paused, child.read_line(prefix, std::chrono::seconds(30)));
  activity.paused_animations = std::atol(paused.c_str() + prefix.size());
  KORVEL_ASSIGN_OR_RETURN(activity.idle_paused, measure_phase(child, "idle-paused", web));
  KORVEL_ASSIGN_OR_RETURN(activity.calls_paused, measure_page_phase(child, "calls-paused", web));
  KORVEL_ASSIGN_OR_RETURN(activity.storm_paused, measure_page_phase(child, "storm-paused", web));
  if (activity.storm.emitted == 0 || activity.storm_paused.emitted == 0) {
    return failure("the page emitted no events");
  }
  return activity;
}

// One storm beside the same calls without it and beside the idle page, under `condition`.
void print_storm(const char* condition, const PagePhase& calls, const PagePhase& storm,
                 const PhaseCpu& idle) {
  std::printf("  %s: %ld events in %.1f s, up to %ld per timer round\n", condition, storm.emitted,
              storm.page_ms / 1000, storm.largest_batch);
  const long lost = storm.emitted - storm.received;
  std::printf(
      "    events emitted %ld, received by a native listener %ld: lost %ld (target 0, %s)%s\n",
      storm.emitted, storm.received, lost, verdict(lost == 0),
      calls.received != 0 ? " (events also arrived without the storm)" : "");
  // CPU beyond `reference`, spread over the storm's events, in microseconds.
  const auto per_event = [&storm](double storm_share, double reference_share) {
    return (storm_share - reference_share) * storm.cpu.wall_s / static_cast<double>(storm.emitted) *
           1e6;
  };
  std::printf(
      "    CPU per event, UI process:  %6.1f us (%.1f %% of a core in the storm, %.1f %% "
      "without; %.1f us against the idle page at %.1f %%)\n",
      per_event(storm.cpu.ui_share(), calls.cpu.ui_share()), storm.cpu.ui_share() * 100,
      calls.cpu.ui_share() * 100, per_event(storm.cpu.ui_share(), idle.ui_share()),
      idle.ui_share() * 100);
  std::printf(
      "    CPU per event, web process: %6.1f us (%.1f %% of a core in the storm, %.1f %% "
      "without; %.1f us against the idle page at %.1f %%; no target)\n",
      per_event(storm.cpu.web_share(), calls.cpu.web_share()), storm.cpu.web_share() * 100,
      calls.cpu.web_share() * 100, per_event(storm.cpu.web_share(), idle.web_share()),
      idle.web_share() * 100);
  const double calm_p99 = percentile(calls.delays_ms, 99);
  const double calm_max = *std::max_element(calls.delays_ms.begin(), calls.delays_ms.end());
  const double storm_p99 = percentile(storm.delays_ms, 99);
  const double storm_max = *std::max_element(storm.delays_ms.begin(), storm.delays_ms.end());
  std::printf("    reply delay of load_local_time_data, from the call to its answer:\n");
  std::printf("      without the storm: p99 %6.3f ms, max %6.3f ms (%zu calls, %ld failed)\n",
              calm_p99, calm_max, calls.delays_ms.size(), calls.failures);
  std::printf("      during the storm:  p99 %6.3f ms, max %6.3f ms (%zu calls, %ld failed)\n",
              storm_p99, storm_max, storm.delays_ms.size(), storm.failures);
  std::printf("      increase:          p99 %+.3f ms (target <= 5 ms, %s), max %+.3f ms (%s)\n",
              storm_p99 - calm_p99, verdict(storm_p99 - calm_p99 <= 5), storm_max - calm_max,
              verdict(storm_max - calm_max <= 5));
}

void print_activity(const Activity& activity) {
  std::printf(
      "\nActivity storm (in-process harness): 1000 synthetic mousemove events a second dispatched "
      "on the page's body "
      "for 10 s,\n  each emitting \"user-activity\" through the device script's document "
      "listener;\n  load_local_time_data called from the page every 50 ms, as in the 10 s "
      "before without the storm.\n  CPU from /proc/<pid>/stat (10 ms ticks); per event: "
      "the storm's CPU beyond the 10 s\n  before it, over its events; also beyond the idle "
      "page (the next table).\n");
  print_storm("as the page runs (animations going)", activity.calls, activity.storm, activity.idle);
  const std::string paused =
      "animations paused (" + std::to_string(activity.paused_animations) + ")";
  print_storm(paused.c_str(), activity.calls_paused, activity.storm_paused, activity.idle_paused);

  std::printf(
      "\nIdle CPU of the page (in-process harness, window as it starts): %.0f s with nothing "
      "happening but its own timers (the form pass "
      "each\n  second, the navigation poll each 100 ms, the device script handed over again "
      "every 10 s),\n  %% of one core\n",
      activity.idle.wall_s);
  std::printf("  %-36s %10s %12s   %s\n", "", "UI process", "web process", "target < 1 %");
  const std::string paused_label =
      "animations paused (" + std::to_string(activity.paused_animations) + ")";
  for (auto [label, cpu] :
       {std::pair{std::string("as the page runs (animations going)"), &activity.idle},
        std::pair{paused_label, &activity.idle_paused}}) {
    const double ui = cpu->ui_share() * 100;
    const double web = cpu->web_share() * 100;
    std::printf("  %-36s %8.2f %% %10.2f %%   UI %s, web %s\n", label.c_str(), ui, web,
                verdict(ui < 1), verdict(web < 1));
  }
}

// The time record's figures come from a program of their own, which runs each load in a fresh
// process; it needs no display.
bool run_time_record_bench() {
  std::fflush(stdout);
  const pid_t child = spawn_process({BENCH_TIME_RECORD}, STDOUT_FILENO);
  int status = 0;
  const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  std::printf("\n");
  return ran;
}

// What the bench runs: every section, or those named on its command line; the soak's length and
// the number of trips in a row.
struct BenchChoice {
  std::vector<std::string> sections;  // empty: all
  int soak_minutes = 10;
  int trips = 20;

  bool wants(const std::string& section) const {
    return sections.empty() ||
           std::find(sections.begin(), sections.end(), section) != sections.end();
  }
};

constexpr const char* kSections[] = {"time-record", "start",  "idle",       "in-use",
                                     "stalled",     "stages", "round-trip", "activity",
                                     "saves",       "soak",   "trips",      "size"};

Result<BenchChoice> read_choice(int argc, char** argv) {
  BenchChoice choice;
  const std::string soak_option = "--soak-minutes=";
  const std::string trips_option = "--trips=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.compare(0, soak_option.size(), soak_option) == 0) {
      choice.soak_minutes = std::atoi(argument.c_str() + soak_option.size());
      if (choice.soak_minutes < 1) {
        return failure("the soak lasts at least one minute: " + argument);
      }
    } else if (argument.compare(0, trips_option.size(), trips_option) == 0) {
      choice.trips = std::atoi(argument.c_str() + trips_option.size());
      // The slope is read over the second half of the trips.
      if (choice.trips < 4) {
        return failure("at least four trips: " + argument);
      }
    } else if (std::find_if(std::begin(kSections), std::end(kSections), [&](const char* known) {
                 return argument == known;
               }) != std::end(kSections)) {
      choice.sections.push_back(argument);
    } else {
      std::string known;
      for (const char* name : kSections) {
        known += std::string(" ") + name;
      }
      return failure("unknown argument " + argument + "; sections:" + known +
                     "; options: --soak-minutes=N --trips=N");
    }
  }
  return choice;
}

// The figures that the closing lines set side by side, as far as they were measured.
struct Headline {
  std::optional<double> dashboard_ratio;
  std::optional<IdleCpu> idle;
  std::optional<InUse> in_use;
};

void print_headline(const Headline& headline) {
  if (!headline.in_use) {
    return;
  }
  std::printf("\nThe learner's view, side by side (%% of one core; load average now %.1f)\n",
              load_average());
  if (headline.dashboard_ratio) {
    std::printf("  dashboard on screen, Korvel / bare:     %.2f   (target <= %.2f, %s)\n",
                *headline.dashboard_ratio, kDashboardTarget,
                verdict(*headline.dashboard_ratio <= kDashboardTarget));
  }
  if (headline.idle) {
    std::printf("  idle, focused, a minute untouched:    %6.2f %%   (target < 2 %%, %s)\n",
                headline.idle->focused_untouched * 100,
                verdict(headline.idle->focused_untouched < 0.02));
    std::printf("  idle, unfocused:                      %6.2f %%   (target < 1 %%, %s)\n",
                headline.idle->unfocused * 100, verdict(headline.idle->unfocused < 0.01));
  }
  const double korvel = median_share(headline.in_use->korvel);
  std::printf("  in use, pointer moving:               %6.2f %%   (target < %.0f %%, %s)\n",
              korvel * 100, kInUseTarget * 100, verdict(korvel < kInUseTarget));
  std::printf("  in use, bare web view, static page:   %6.2f %%\n",
              median_share(headline.in_use->bare) * 100);
}

int run(const BenchChoice& choice) {
  if (choice.wants("time-record") && !run_time_record_bench()) {
    std::fprintf(stderr, "bench: the time record measurements failed\n");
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

  Headline headline;
  if (choice.wants("start")) {
    const std::string load_before = load_averages();
    std::vector<StartSample> korvel;
    std::vector<StartSample> bare;
    // The first round reads the libraries from disk; it is run and not counted.
    for (int pair = -1; pair < kPairs; ++pair) {
      for (auto [program, samples] :
           {std::pair{KORVEL_BINARY, &korvel}, std::pair{BENCH_BARE_WINDOW, &bare}}) {
        auto sample = measure_start(program, screen);
        if (!sample) {
          std::fprintf(stderr, "bench: %s: %s\n", program, sample.error().c_str());
          return 1;
        }
        if (pair >= 0) {
          samples->push_back(*sample);
        }
      }
    }
    print_start_up(korvel, bare);
    print_section_load(load_before);
    headline.dashboard_ratio = dashboard_ratio(korvel, bare);
    std::fflush(stdout);
  }

  // The sections after the start-up are independent: one that cannot be measured (a harness
  // too slow on a busy machine) is reported and the others still run.
  bool all_measured = true;
  const auto report = [&](const char* name, const char* section, auto measure, auto print) {
    if (!choice.wants(name)) {
      return;
    }
    const std::string load_before = load_averages();
    auto result = measure();
    if (!result) {
      std::printf("\n%s: could not be measured: %s\n", section, result.error().c_str());
      all_measured = false;
    } else {
      print(*result);
    }
    print_section_load(load_before);
    std::fflush(stdout);
  };
  report(
      "idle", "Idle CPU", [&] { return measure_idle(screen); },
      [&](const IdleCpu& idle) {
        print_idle(idle);
        headline.idle = idle;
      });
  report(
      "in-use", "CPU in use", [&] { return measure_in_use_pairs(screen); },
      [&](const InUse& in_use) {
        print_in_use(in_use);
        headline.in_use = in_use;
      });
  report(
      "stalled", "Icon sheet's server stalling", [&] { return measure_stalled_starts(screen); },
      print_stalled);
  report(
      "stages", "Page start-up stages", [] { return measure_page_stages(); }, print_page_stages);
  report(
      "round-trip", "Bridge round trip", [] { return measure_round_trips(); }, print_round_trips);
  report(
      "activity", "Activity storm", [] { return measure_activity(); }, print_activity);
  report(
      "saves", "Saves while in use",
      [&]() -> Result<SaveCadence> {
        KORVEL_ASSIGN_OR_RETURN(auto started, start_focused(KORVEL_BINARY, screen));
        return measure_save_cadence(started->child.pid(), started->home.data_dir(),
                                    started->bounds);
      },
      print_save_cadence);
  report(
      "soak", "Memory soak", [&] { return measure_soak(screen, choice.soak_minutes); }, print_soak);
  report(
      "trips", "Memory over trips", [&] { return measure_trips(screen, choice.trips); },
      print_trips);
  report(
      "size", "Binary size", [] { return stripped_size(KORVEL_BINARY); },
      [](std::uintmax_t size) {
        std::printf(
            "\nBinary size: stripped copy of %s\n  %ju bytes = %.2f MB (target < 2 MB, %s)\n",
            KORVEL_BINARY, size, static_cast<double>(size) / 1e6, verdict(size < 2'000'000));
      });
  print_headline(headline);
  return all_measured ? 0 : 1;
}

}  // namespace
}  // namespace korvel::bench

int main(int argc, char** argv) {
  auto choice = korvel::bench::read_choice(argc, argv);
  if (!choice) {
    std::fprintf(stderr, "bench: %s\n", choice.error().c_str());
    return 2;
  }
  return korvel::bench::run(*choice);
}
