// Start-up time, memory, bridge round trip and binary size of the program, printed beside the
// same figures of a bare WebKit window, which is the limit for this engine. The targets are
// printed, not enforced: the exit status says only whether the measurements could be made.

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
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "process_memory.h"
#include "result.h"
#include "support/temp_home.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::spawn_process;
using testing::stop_process;

constexpr int kRuns = 5;
constexpr int kRoundTripCalls = 2000;  // set in the page script as well
// Memory is read once the page has had this long to settle after its first paint.
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kPaintLimit = std::chrono::seconds(60);

struct StartSample {
  double paint_ms = 0;
  MemoryUse ui;
  MemoryUse web;
  MemoryUse network;
};

// A child started with its standard output on a pipe, ended (with its helpers) on destruction.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    started_ = Clock::now();
    pid_ = spawn_process(argv, fds[1]);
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

Result<StartSample> measure_start(const std::string& program) {
  testing::TempHome home;  // a first start, as after installing
  Child child({program});
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line("painted", kPaintLimit));
  (void)line;
  StartSample sample;
  sample.paint_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - child.started()).count();

  std::this_thread::sleep_for(kSettle);
  const std::optional<MemoryUse> ui = memory_use(child.pid());
  int web_processes = 0;
  int network_processes = 0;
  for (const RelatedProcess& process : descendants_of(child.pid())) {
    const std::optional<MemoryUse> use = memory_use(process.pid);
    if (use && process.program == "WebKitWebProcess") {
      sample.web += *use;
      ++web_processes;
    } else if (use && process.program == "WebKitNetworkProcess") {
      sample.network += *use;
      ++network_processes;
    }
  }
  if (!ui || web_processes == 0 || network_processes == 0) {
    return failure("could not read the memory of the UI, web and network processes of " + program);
  }
  sample.ui = *ui;
  return sample;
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
  if (stamps.size() != static_cast<std::size_t>(kRoundTripCalls) + 1) {
    return failure("the page timed " + std::to_string(stamps.size()) + " points, not " +
                   std::to_string(kRoundTripCalls + 1));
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
  KORVEL_ASSIGN_OR_RETURN(std::string line,
                          child.read_line("round-trip", std::chrono::seconds(300)));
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

void print_start_up(const std::vector<StartSample>& korvel, const std::vector<StartSample>& bare) {
  std::printf("Start-up: process start to first paint of the main content\n");
  std::printf("  %-22s %9s %9s %-3s %7s   %-7s\n", "", "Korvel", "bare", "", "ratio", "target");
  auto paint = [](const StartSample& s) { return s.paint_ms; };
  print_row("time to first paint", median_of(korvel, paint), median_of(bare, paint), "ms", true);
  for (auto [name, samples] : {std::pair{"Korvel", &korvel}, std::pair{"bare", &bare}}) {
    std::printf("    each run, %s (ms):", name);
    for (const StartSample& sample : *samples) {
      std::printf(" %.0f", sample.paint_ms);
    }
    std::printf("\n");
  }

  for (auto [kind, part] : {std::pair{"PSS", &MemoryUse::pss_kib},
                            std::pair{"private (USS, no target)", &MemoryUse::private_kib}}) {
    std::printf("\nMemory: %s %lld s after the first paint, MiB, median per process kind\n", kind,
                static_cast<long long>(kSettle.count()));
    auto mib = [part](const MemoryUse& use) { return static_cast<double>(use.*part) / 1024; };
    const std::pair<const char*, std::function<double(const StartSample&)>> rows[] = {
        {"UI process", [&](const StartSample& s) { return mib(s.ui); }},
        {"web process", [&](const StartSample& s) { return mib(s.web); }},
        {"network process", [&](const StartSample& s) { return mib(s.network); }},
        {"all three",
         [&](const StartSample& s) { return mib(s.ui) + mib(s.web) + mib(s.network); }},
    };
    for (const auto& [label, field] : rows) {
      print_row(label, median_of(korvel, field), median_of(bare, field), "MiB",
                part == &MemoryUse::pss_kib);
    }
  }
}

// The median checked against the target is the per-call one when the clock resolves a call
// well, else the per-group one.
void print_series(const char* label, const CallSeries& series, double resolution_ms) {
  const double checked =
      resolution_ms * 10 <= series.median_ms ? series.median_ms : series.group_median_ms;
  std::printf("  %s: median %.3f ms (target < 0.5 ms, %s), %.0f calls/s\n", label, checked,
              verdict(checked < 0.5), kRoundTripCalls / (series.total_ms / 1000));
  std::printf("    per call:  median %.3f ms, p99 %.3f ms, max %.3f ms\n", series.median_ms,
              series.p99_ms, series.max_ms);
  std::printf("    per %d:    median %.3f ms, p99 %.3f ms\n", kGroup, series.group_median_ms,
              series.group_p99_ms);
}

void print_round_trips(const RoundTrips& trips) {
  std::printf(
      "\nBridge round trip: load_local_time_data called from the page's own world, %d calls in "
      "a row\n  (performance.now() resolution %.3f ms; \"per %d\" times each call as the mean "
      "of %d in a row)\n",
      kRoundTripCalls, trips.resolution_ms, kGroup, kGroup);
  print_series("as the page runs", trips.running, trips.resolution_ms);
  print_series("page animations paused", trips.paused, trips.resolution_ms);
  std::printf(
      "  %d calls in flight at once (as the page runs): all answered in %.1f ms, %.0f calls/s\n",
      kRoundTripCalls, trips.concurrent_ms, kRoundTripCalls / (trips.concurrent_ms / 1000));
}

int run() {
  const char* given_display = std::getenv("DISPLAY");
  const bool own_display = given_display == nullptr || *given_display == '\0';
  testing::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "bench: no display and Xvfb could not be started\n");
    return 1;
  }
  std::printf(
      "Korvel benchmark against a bare WebKit window: %d starts of each, alternating, medians.\n"
      "Display %s%s. In both: software rendering (hardware acceleration policy NEVER),\n"
      "the web process sandbox, a fresh home folder for every start.\n\n",
      kRuns, std::getenv("DISPLAY"), own_display ? " (Xvfb started by the bench)" : "");
  std::fflush(stdout);

  std::vector<StartSample> korvel;
  std::vector<StartSample> bare;
  // The first start of each reads the libraries from disk; it is run and not counted.
  for (int run = -1; run < kRuns; ++run) {
    for (auto [program, samples] :
         {std::pair{BENCH_KORVEL_WINDOW, &korvel}, std::pair{BENCH_BARE_WINDOW, &bare}}) {
      auto sample = measure_start(program);
      if (!sample) {
        std::fprintf(stderr, "bench: %s\n", sample.error().c_str());
        return 1;
      }
      if (run >= 0) {
        samples->push_back(*sample);
      }
    }
  }
  print_start_up(korvel, bare);

  auto trips = measure_round_trips();
  if (!trips) {
    std::fprintf(stderr, "bench: round trip: %s\n", trips.error().c_str());
    return 1;
  }
  print_round_trips(*trips);

  auto size = stripped_size(KORVEL_BINARY);
  if (!size) {
    std::fprintf(stderr, "bench: %s\n", size.error().c_str());
    return 1;
  }
  std::printf("\nBinary size: stripped copy of %s\n  %ju bytes = %.2f MB (target < 2 MB, %s)\n",
              KORVEL_BINARY, *size, static_cast<double>(*size) / 1e6, verdict(*size < 2'000'000));
  return 0;
}

}  // namespace
}  // namespace korvel::bench

int main() {
  return korvel::bench::run();
}
