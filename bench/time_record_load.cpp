// Load time and peak memory of the stored time record: a record of about 1 MB, one just under
// the 10 MiB limit, records under 1 MB built to be as costly as possible for the reader, and one
// over the limit. Each load runs in a fresh process of this program, so that its peak memory is
// its own. Prints figures against the target (every record up to the limit loads or is refused
// within a second); the exit status says only whether the measurements could be made.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "time_record/time_data.h"
#include "time_record/time_store.h"

namespace korvel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count gives median() a true middle value: of three sorted times it takes index 3 / 2 = 1,
// the second.
constexpr int kRuns = 3;
constexpr double kTargetMs = 1000;
// Members only, without braces: each user puts `{`, an ignored member and a comma before it and
// `}` after it.
constexpr char kRestOfRecord[] =
    R"("device_id":"bench","sessions":[],"last_sync":1,"total_unsync_time":0)";

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the whole field name match, and rfind from position 0 tests only the start
    // of the line.
    if (line.rfind(field + ":", 0) == 0) {
      // atol skips the padding and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
      return std::atol(line.c_str() + field.size() + 1);
    }
  }
  return -1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The child's side: loads the record in `folder` as load_local_time_data does, and prints
// "loaded <sessions> <load ms> <answer ms> <peak KiB of the load> <peak KiB with the answer>"
// or "refused <load ms> <peak KiB> <error>", peaks counted above the process's start.
int measure(const fs::path& folder) {
  // Taken before the store exists, so that the memory the process needs merely to start is left
  // out of both peaks.
  const long start_kib = status_kib("VmRSS");
  const TimeStore store([folder]() -> Result<fs::path> { return folder; });
  const Clock::time_point started = Clock::now();
  Result<std::optional<LocalTimeData>> loaded = store.load();
  const double load_ms = ms_since(started);
  // VmHWM never falls while the process runs, so it has to be read before the answer is built;
  // later it would include the answer's memory too.
  const long load_peak_kib = status_kib("VmHWM") - start_kib;
  // A load that succeeds but finds no record counts as refused as well. Either way the exit status
  // is 0, because a refusal is a result and not a failed measurement.
  if (!loaded || !loaded.value()) {
    std::printf("refused %.3f %ld %s\n", load_ms, load_peak_kib,
                loaded ? "no record" : loaded.error().c_str());
    return 0;
  }
  const Clock::time_point answering = Clock::now();
  // The loaded record stays alive while the JSON value and its text are built, so the second peak
  // covers all of them together.
  const std::string answer = local_time_data_to_ordered_json(*loaded.value()).dump();
  const double answer_ms = ms_since(answering);
  // parse_figures reads these fields back in this order, so the two must change together.
  std::printf("loaded %zu %.3f %.3f %ld %ld\n", loaded.value()->sessions.size(), load_ms, answer_ms,
              load_peak_kib, status_kib("VmHWM") - start_kib);
  return 0;
}

// Runs this program on `folder` and returns the line it printed.
Result<std::string> run_child(const fs::path& folder) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return failure("pipe failed");
  }
  // The parent may still hold printed rows in its stdio buffer. The child leaves this code only
  // through exec or _exit, neither of which flushes its copy, so no row appears twice.
  const pid_t child = ::fork();
  if (child < 0) {
    return failure("fork failed");
  }
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/proc/self/exe", "bench_time_record", "--measure", folder.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string output;
  char buffer[4096];
  // read returns 0 once no write end is open, which is why the parent has closed its own first;
  // otherwise this loop would never end. Draining the pipe before waitpid also keeps a child from
  // blocking on a full pipe.
  for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Catches a child killed by a signal, one whose exec failed (status 127) and one that printed
  // nothing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
    return failure("the measuring process failed on " + folder.string());
  }
  return output.substr(0, output.find('\n'));
}

struct Record {
  std::string name;
  std::string text;
  // Lets the record compete for the worst peak in run(), which also asks for less than 10^6 bytes;
  // the 10 MiB record of sessions is marked but stays out for its size.
  bool hostile = false;
};

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Ordinary records as the program writes them, grown by sessions to about `size` bytes.
std::string record_of_about(std::size_t size) {
  // The layout is indented and each session ends 60 after its start, in agreement with its
  // duration.
  std::string text = "{\n  \"device_id\": \"bench\",\n  \"sessions\": [";
  const std::string end = "\n  ],\n  \"last_sync\": 1765800000,\n  \"total_unsync_time\": 60\n}";
  for (std::size_t i = 0;; ++i) {
    const std::string session = std::string(i == 0 ? "\n" : ",\n") +
                                "    {\n      \"start_time\": " + std::to_string(1765800000 + i) +
                                ",\n      \"end_time\": " + std::to_string(1765800060 + i) +
                                ",\n      \"duration\": 60\n    }";
    // Counting the closing text here keeps the finished record within `size`, short of it by less
    // than one session. This is also the loop's only way out.
    if (text.size() + session.size() + end.size() > size) {
      break;
    }
    text += session;
  }
  return text + end;
}

// Fills `piece` into `prefix` ... `suffix` up to just under 1 MB (10^6 bytes).
std::string under_a_megabyte(const std::string& prefix, const std::string& piece,
                             const std::string& suffix) {
  // The final 1 keeps the result below 10^6 bytes, as run() requires for the worst record. For the
  // array form, 1 000 000 - 17 - 6 - 1 = 999 976 bytes of room hold 124 997 pieces of 8 bytes, and
  // the text comes to 999 999. Prefix and suffix must leave room, since the unsigned subtraction
  // would wrap.
  const std::size_t room = 1'000'000 - prefix.size() - suffix.size() - 1;
  return prefix + repeat(piece, room / piece.size()) + suffix;
}

std::vector<Record> records() {
  std::vector<Record> list;
  list.push_back({"1 MB record", record_of_about(1'000'000)});
  list.push_back({"10 MB record (just under 10 MiB)", record_of_about(10 * 1024 * 1024)});
  const std::string rest = kRestOfRecord;
  {
    // {"x":{"a":0,"a":{"a":0,"a":...}}}: a repeated key at each of ~90 000 levels.
    const std::size_t depth = (1'000'000 - rest.size() - 20) / 12;
    // A level takes 12 bytes, 11 to open and 1 to close. The 20 bytes set aside cover the 8 of the
    // frame: with 69 bytes of `rest`, 999 911 / 12 gives 83 325 levels and a text of 999 977
    // bytes.
    list.push_back(
        {"repeated keys at every level of a deep ignored object",
         R"({"x":)" + repeat(R"({"a":0,"a":)", depth) + "0" + repeat("}", depth) + "," + rest + "}",
         true});
  }
  list.push_back({"one key repeated throughout an ignored object",
                  under_a_megabyte(R"({"x":{"k":0)", R"(,"k":0)", "}," + rest + "}"), true});
  list.push_back({"deeply nested ignored arrays",
                  [&] {
                    // Two bytes a level, one bracket each way: 999 911 / 2 = 499 955 levels.
                    const std::size_t depth = (1'000'000 - rest.size() - 20) / 2;
                    return R"({"x":)" + repeat("[", depth) + repeat("]", depth) + "," + rest + "}";
                  }(),
                  true});
  {
    // Distinct keys the record does not have: a reader that remembered them, to find one that
    // repeats, would hold every one.
    std::string keys = "{";
    // The size is tested before a member is added, so the last one may pass the mark by up to its
    // own length, at most 11 bytes here; the 20 set aside absorb that. Each member ends in a
    // comma, so `rest` can follow directly.
    for (std::size_t i = 0; keys.size() < 1'000'000 - rest.size() - 20; ++i) {
      keys += '"';
      keys += std::to_string(i);
      keys += "\":0,";
    }
    list.push_back({"distinct keys the record does not have", keys + rest + "}", true});
  }
  list.push_back({"shortest sessions (array form), as many as fit",
                  under_a_megabyte(R"(["bench",[[0,0,0])", ",[0,0,0]", "],1,0]"), true});
  list.push_back({"shortest sessions (object form), as many as fit",
                  under_a_megabyte(R"({"sessions":[{"start_time":0,"duration":0})",
                                   R"(,{"start_time":0,"duration":0})",
                                   R"(],"device_id":"","last_sync":1,"total_unsync_time":0})"),
                  true});
  {
    // The same at the limit: the most sessions any accepted file can hold.
    const std::string head = R"(["bench",[[0,0,0])";
    const std::string tail = "],1,0]";
    // 8 is the length of ",[0,0,0]". The division gives 1 310 717 pieces, with the one in `head` 1
    // 310 718 sessions, in a text one byte short of 10 MiB.
    const std::size_t count = (10 * 1024 * 1024 - head.size() - tail.size()) / 8;
    list.push_back({"shortest sessions (array form), 10 MiB of them",
                    head + repeat(",[0,0,0]", count) + tail, true});
  }
  list.push_back({"over the limit (11 MiB)", std::string(11 * 1024 * 1024, ' ')});
  return list;
}

struct Figures {
  bool loaded = false;
  std::size_t sessions = 0;
  double load_ms = 0;
  double answer_ms = 0;
  long load_peak_kib = 0;
  long peak_kib = 0;
  std::string refusal;
};

Result<Figures> parse_figures(const std::string& line) {
  std::istringstream in(line);
  std::string outcome;
  in >> outcome;
  Figures figures;
  if (outcome == "loaded") {
    figures.loaded = true;
    in >> figures.sessions >> figures.load_ms >> figures.answer_ms >> figures.load_peak_kib >>
        figures.peak_kib;
  } else if (outcome == "refused") {
    in >> figures.load_ms >> figures.load_peak_kib;
    // No answer is built after a refusal, so the load's peak is the whole peak; left at 0, a
    // refused record could not compete fairly for the worst one.
    figures.peak_kib = figures.load_peak_kib;
    // The message contains spaces, so the rest of the line is taken, without the blank that
    // separates it from the figures.
    std::getline(in >> std::ws, figures.refusal);
  } else {
    return failure("unreadable figures: " + line);
  }
  return figures;
}

// Sorts its own copy. `values` must not be empty; of an even number, as when a later run failed,
// the upper of the two middle values is returned.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double mib(long kib) {
  return static_cast<double>(kib) / 1024;
}

int run() {
  char pattern[] = "/tmp/korvel-bench-record-XXXXXX";
  // mkdtemp writes the final name into `pattern`, which therefore has to be a writable array and
  // is read only afterwards.
  if (::mkdtemp(pattern) == nullptr) {
    std::fprintf(stderr, "bench: cannot create a temporary folder\n");
    return 1;
  }
  const fs::path root = pattern;
  std::printf(
      "Time record load: TimeStore::load (read, UTF-8 check, parse; the target applies to it)\n"
      "  and then building the answer of load_local_time_data, in a fresh process for each load;\n"
      "  median time of %d runs, largest peak of resident memory above the process's start.\n"
      "  Target: every record up to the 10 MiB limit loads or is refused within %.0f ms.\n",
      kRuns, kTargetMs);
  std::printf("  %-54s %8s  %-24s %8s %8s   %8s %8s\n", "", "size", "", "load", "load peak",
              "answer", "peak");
  std::printf("  %-54s %8s  %-24s %8s %8s   %8s %8s\n", "record", "MB", "outcome", "ms", "MiB",
              "ms", "MiB");
  int status = 0;
  const Record* worst = nullptr;
  Figures worst_figures;
  int index = 0;
  // Has to outlive the loop unchanged, since `worst` points into it and is read at the end.
  const std::vector<Record> list = records();
  for (const Record& record : list) {
    const fs::path folder = root / std::to_string(index++);
    fs::create_directories(folder);
    {
      // The inner block closes the stream, and so writes out the whole record, before a child
      // opens the file.
      std::ofstream out(folder / kTimeDataFileName, std::ios::binary);
      out << record.text;
    }
    std::vector<double> load_ms;
    std::vector<double> answer_ms;
    Figures figures;
    long load_peak_kib = 0;
    long peak_kib = 0;
    for (int run = 0; run < kRuns; ++run) {
      Result<std::string> line = run_child(folder);
      Result<Figures> parsed = line ? parse_figures(line.value()) : Result<Figures>(line.failure());
      // One failed run makes the exit status 1 and ends this record's runs, but the figures
      // already gathered are still reported and the next record is still measured.
      if (!parsed) {
        std::fprintf(stderr, "bench: %s\n", parsed.error().c_str());
        status = 1;
        break;
      }
      figures = parsed.value();
      load_ms.push_back(figures.load_ms);
      answer_ms.push_back(figures.answer_ms);
      load_peak_kib = std::max(load_peak_kib, figures.load_peak_kib);
      peak_kib = std::max(peak_kib, figures.peak_kib);
    }
    fs::remove_all(folder);
    if (load_ms.empty()) {
      continue;
    }
    // `figures` holds the last run; its times and peaks give way to the medians and maxima, while
    // outcome, session count and refusal stay from that run.
    figures.load_ms = median(load_ms);
    figures.answer_ms = median(answer_ms);
    figures.load_peak_kib = load_peak_kib;
    figures.peak_kib = peak_kib;
    const std::string outcome =
        figures.loaded ? "loaded, " + std::to_string(figures.sessions) + " sessions" : "refused";
    std::printf("  %-54s %8.2f  %-24s %8.1f %8.1f   %8.1f %8.1f   %s\n", record.name.c_str(),
                static_cast<double>(record.text.size()) / 1e6, outcome.c_str(), figures.load_ms,
                mib(figures.load_peak_kib), figures.answer_ms, mib(figures.peak_kib),
                figures.load_ms < kTargetMs ? "met" : "MISSED");
    if (!figures.loaded) {
      std::printf("    %s\n", figures.refusal.c_str());
    }
    // Compared by the peak that includes the answer; on a tie the earlier record stays.
    if (record.hostile && record.text.size() < 1'000'000 &&
        (worst == nullptr || figures.peak_kib > worst_figures.peak_kib)) {
      worst = &record;
      worst_figures = figures;
    }
  }
  if (worst != nullptr) {
    std::printf(
        "  worst record under 1 MB found, by peak memory: %s\n"
        "    load %.1f ms, %.1f MiB; with the answer %.1f ms, %.1f MiB\n",
        worst->name.c_str(), worst_figures.load_ms, mib(worst_figures.load_peak_kib),
        worst_figures.load_ms + worst_figures.answer_ms, mib(worst_figures.peak_kib));
  }
  // With an error code, a cleanup that fails neither throws nor changes the status.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}

}  // namespace
}  // namespace korvel::bench

int main(int argc, char** argv) {
  // The form in which run_child starts this program again; any other arguments run the whole
  // benchmark.
  if (argc == 3 && std::string(argv[1]) == "--measure") {
    return korvel::bench::measure(argv[2]);
  }
  return korvel::bench::run();
}
