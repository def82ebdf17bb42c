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
  double ui_mib = 0;
  double web_mib = 0;
  double network_mib = 0;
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
      if (::kill(helper.pid, 0) == 0) {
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

double kib_to_mib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

Result<StartSample> measure_start(const std::string& program) {
  testing::TempHome home;  // a first start, as after installing
  Child child({program});
  KORVEL_ASSIGN_OR_RETURN(std::string line, child.read_line("painted", kPaintLimit));
  (void)line;
  StartSample sample;
  sample.paint_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - child.started()).count();

  std::this_thread::sleep_for(kSettle);
  const std::optional<long> ui = pss_kib(child.pid());
  long web = 0;
  long network = 0;
  for (const RelatedProcess& process : descendants_of(child.pid())) {
    if (process.program == "WebKitWebProcess") {
      web += pss_kib(process.pid).value_or(0);
    } else if (process.program == "WebKitNetworkProcess") {
      network += pss_kib(process.pid).value_or(0);
    }
  }
  if (!ui || web == 0 || network == 0) {
    return failure("could not read the memory of the UI, web and network processes of " + program);
  }
  sample.ui_mib = kib_to_mib(*ui);
  sample.web_mib = kib_to_mib(web);
  sample.network_mib = kib_to_mib(network);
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

struct RoundTrips {
  double resolution_ms = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  double sequential_per_second = 0;
  double concurrent_ms = 0;
  double concurrent_per_second = 0;
};

Result<RoundTrips> measure_round_trips() {
  testing::TempHome home;
  Child child({BENCH_KORVEL_WINDOW, "round-trip"});
  KORVEL_ASSIGN_OR_RETURN(std::string painted, child.read_line("painted", kPaintLimit));
  (void)painted;
  KORVEL_ASSIGN_OR_RETURN(std::string line,
                          child.read_line("round-trip", std::chrono::seconds(120)));
  const std::string prefix = "round-trip ";
  if (line.compare(0, prefix.size(), prefix) != 0) {
    return failure("the page's calls failed: " + line);
  }
  try {
    const nlohmann::json figures = nlohmann::json::parse(line.substr(prefix.size()));
    const auto durations = figures.at("durations").get<std::vector<double>>();
    if (durations.size() != static_cast<std::size_t>(kRoundTripCalls)) {
      return failure("the page timed " + std::to_string(durations.size()) + " calls");
    }
    RoundTrips result;
    result.resolution_ms = figures.at("resolution").get<double>();
    result.median_ms = median(durations);
    result.p99_ms = percentile(durations, 99);
    result.max_ms = *std::max_element(durations.begin(), durations.end());
    result.sequential_per_second =
        kRoundTripCalls / (figures.at("sequentialMs").get<double>() / 1000);
    result.concurrent_ms = figures.at("concurrentMs").get<double>();
    result.concurrent_per_second = kRoundTripCalls / (result.concurrent_ms / 1000);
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

void print_row(const char* label, double korvel, double bare, const char* unit) {
  const double ratio = korvel / bare;
  std::printf("  %-26s %9.1f %9.1f %s %7.2f   <= 1.15  %s\n", label, korvel, bare, unit, ratio,
              verdict(ratio <= 1.15));
}

int run() {
  const bool own_display = std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0';
  testing::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "bench: no display and Xvfb could not be started\n");
    return 1;
  }
  std::printf(
      "Korvel benchmark: %d starts of each window, medians; display %s%s; software\n"
      "rendering (hardware acceleration policy NEVER) and the web process sandbox in "
      "both\n\n",
      kRuns, std::getenv("DISPLAY"), own_display ? " (Xvfb started by the bench)" : "");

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
  auto pick = [](const std::vector<StartSample>& samples, double StartSample::*field) {
    std::vector<double> values;
    for (const StartSample& sample : samples) {
      values.push_back(sample.*field);
    }
    return median(values);
  };
  std::printf(
      "Start-up, process start to first paint of the main content          ratio  target\n");
  std::printf("  %-26s %9s %9s\n", "", "Korvel", "bare");
  print_row("time to first paint", pick(korvel, &StartSample::paint_ms),
            pick(bare, &StartSample::paint_ms), "ms ");
  std::printf("  each run (ms), Korvel:");
  for (const StartSample& sample : korvel) {
    std::printf(" %.0f", sample.paint_ms);
  }
  std::printf("; bare:");
  for (const StartSample& sample : bare) {
    std::printf(" %.0f", sample.paint_ms);
  }
  std::printf("\n\nMemory, PSS %lld s after the first paint\n",
              static_cast<long long>(kSettle.count()));
  print_row("UI process", pick(korvel, &StartSample::ui_mib), pick(bare, &StartSample::ui_mib),
            "MiB");
  print_row("web process", pick(korvel, &StartSample::web_mib), pick(bare, &StartSample::web_mib),
            "MiB");
  print_row("network process", pick(korvel, &StartSample::network_mib),
            pick(bare, &StartSample::network_mib), "MiB");
  auto total = [](const StartSample& s) { return s.ui_mib + s.web_mib + s.network_mib; };
  std::vector<double> korvel_totals;
  std::vector<double> bare_totals;
  for (const StartSample& sample : korvel) {
    korvel_totals.push_back(total(sample));
  }
  for (const StartSample& sample : bare) {
    bare_totals.push_back(total(sample));
  }
  print_row("all three", median(korvel_totals), median(bare_totals), "MiB");

  auto trips = measure_round_trips();
  if (!trips) {
    std::fprintf(stderr, "bench: round trip: %s\n", trips.error().c_str());
    return 1;
  }
  std::printf(
      "\nBridge round trip, load_local_time_data called from the page (performance.now() "
      "resolution %.3f ms)\n",
      trips->resolution_ms);
  std::printf(
      "  %d sequential calls: median %.3f ms (target < 0.5 ms, %s), p99 %.3f ms, max "
      "%.3f ms, %.0f calls/s\n",
      kRoundTripCalls, trips->median_ms, verdict(trips->median_ms < 0.5), trips->p99_ms,
      trips->max_ms, trips->sequential_per_second);
  std::printf("  %d calls in flight at once: all answered in %.1f ms, %.0f calls/s\n",
              kRoundTripCalls, trips->concurrent_ms, trips->concurrent_per_second);

  auto size = stripped_size(KORVEL_BINARY);
  if (!size) {
    std::fprintf(stderr, "bench: %s\n", size.error().c_str());
    return 1;
  }
  std::printf("\nBinary size, stripped copy of %s\n  %ju bytes = %.2f MB (target < 2 MB, %s)\n",
              KORVEL_BINARY, *size, static_cast<double>(*size) / 1e6, verdict(*size < 2'000'000));
  return 0;
}

}  // namespace
}  // namespace korvel::bench

int main() {
  return korvel::bench::run();
}
