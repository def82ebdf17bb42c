/*
 * Counts how often a running program replaces its record file while the pointer is kept moving,
 * and what that costs in CPU time and flush calls. measure_save_cadence runs work_for twice over
 * one RecordWrites watcher: first 90 s untraced for the writes, bytes and CPU time, then 30 s with
 * strace attached for the flush calls per write. The watcher's counters run on through both
 * stretches, so the untraced figures must be copied out before the second begins.
 * print_save_cadence scales the figures to an hour.
 */
#include "save_cadence.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kUntraced = std::chrono::seconds(90);
constexpr auto kTraced = std::chrono::seconds(30);
constexpr auto kPointerEvery = std::chrono::milliseconds(500);
constexpr char kRecordFile[] = "time_data.json";

// Replacements of the record file, seen as renames onto its name in the data folder.
class RecordWrites {
 public:
  explicit RecordWrites(const std::filesystem::path& data_dir) : file_(data_dir / kRecordFile) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, data_dir.c_str(), IN_MOVED_TO) < 0) {
      ::close(fd_);
      // Marks the watcher as unusable for ok() and keeps the destructor from closing the
      // descriptor a second time.
      fd_ = -1;
    }
  }
  ~RecordWrites() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RecordWrites(const RecordWrites&) = delete;
  RecordWrites& operator=(const RecordWrites&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Reads what happened since the last call.
  void collect() {
    // Aligned because the bytes are read in place as inotify_event. One read may return several
    // events, each with a name of its own length.
    alignas(inotify_event) char buffer[4096];
    // The descriptor does not block, so once the queue is empty read returns -1 and the loop ends.
    for (ssize_t count; (count = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::string(event->name) == kRecordFile) {
          ++writes;
          // The size is taken when the event is read, not when the rename happened.
          bytes += size();
        }
        // len counts the name with its padding, so this lands on the next event's header.
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  // Gives 0 when the file cannot be examined, for example before the first save.
  std::uintmax_t size() const {
    struct stat status {};
    return ::stat(file_.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
  }

  long writes = 0;
  std::uintmax_t bytes = 0;

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// The learner works for `length`: the pointer onto another element of the dashboard every
// kPointerEvery, the writes collected as they come.
void work_for(std::chrono::seconds length, const std::vector<ScreenPoint>& path,
              RecordWrites& writes) {
  // The path must not be empty, as the step is taken modulo its size. With three points, steps 0
  // to 4 visit points 0, 1, 2, 0, 1.
  const auto begin = Clock::now();
  for (std::size_t step = 0; Clock::now() < begin + length; ++step) {
    move_pointer(path[step % path.size()]);
    writes.collect();
    // Each deadline is counted from the start, so the time spent moving and collecting does not
    // add up: step 179 of a 90 s stretch waits until 90 s, whatever the earlier steps took.
    std::this_thread::sleep_until(begin + (step + 1) * kPointerEvery);
  }
  // Picks up the renames that came during the last sleep.
  writes.collect();
}

// Both names are searched for because "fdatasync(" does not contain "fsync(". A log that cannot be
// opened counts as 0 calls.
long count_flush_calls(const std::filesystem::path& log) {
  std::ifstream in(log);
  long calls = 0;
  for (std::string line; std::getline(in, line);) {
    // A call split by another thread's shows as "fsync(5 <unfinished ...>" and a "resumed" line.
    if (line.find("resumed>") == std::string::npos &&
        (line.find("fsync(") != std::string::npos ||
         line.find("fdatasync(") != std::string::npos)) {
      ++calls;
    }
  }
  return calls;
}

}  // namespace

Result<SaveCadence> measure_save_cadence(pid_t program, const std::filesystem::path& data_dir,
                                         const WindowBounds& window) {
  RecordWrites writes(data_dir);
  if (!writes.ok()) {
    return failure("cannot watch " + data_dir.string());
  }
  const std::vector<ScreenPoint> path = dashboard_pointer_path(window);
  SaveCadence cadence;

  const std::optional<double> cpu_before = cpu_seconds(program);
  const auto begin = Clock::now();
  work_for(kUntraced, path, writes);
  const std::optional<double> cpu_after = cpu_seconds(program);
  cadence.wall_s = std::chrono::duration<double>(Clock::now() - begin).count();
  // Either reading is missing if the process had gone by then, and without both there is no
  // difference to take.
  if (!cpu_before || !cpu_after) {
    return failure("the program ended while the learner worked");
  }
  cadence.program_cpu_s = *cpu_after - *cpu_before;
  cadence.writes = writes.writes;
  cadence.bytes = writes.bytes;

  const std::filesystem::path log = data_dir.parent_path() / "save-cadence-strace.log";
  const pid_t tracer = testing::spawn_process({"strace", "-f", "-qq", "-e", "trace=fsync,fdatasync",
                                               "-o", log.string(), "-p", std::to_string(program)});
  if (tracer <= 0) {
    return failure("cannot start strace");
  }
  // strace attaches to every thread before it traces; give it that moment.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The count so far, to be taken off the running total after the traced stretch.
  const long writes_before = writes.writes;
  const auto traced_begin = Clock::now();
  work_for(kTraced, path, writes);
  cadence.traced_s = std::chrono::duration<double>(Clock::now() - traced_begin).count();
  cadence.traced_writes = writes.writes - writes_before;
  ::kill(tracer, SIGINT);
  // The interrupt makes strace detach and end. Waiting for that before the log is read means that
  // its last lines have been written out.
  int status = 0;
  ::waitpid(tracer, &status, 0);
  cadence.traced_fsyncs = count_flush_calls(log);
  cadence.file_size = writes.size();
  // With an error code passed in, a log that cannot be removed does not throw and the measurement
  // still stands.
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  // print_save_cadence divides by the number of writes, so a result without a write must not reach
  // it.
  if (cadence.writes == 0) {
    return failure("no write of the record while the learner worked");
  }
  return cadence;
}

void print_save_cadence(const SaveCadence& cadence) {
  // A stretch of 90 s gives a factor of 40: 3 writes in it are one every 30 s, or 120 per hour.
  const double per_hour = 3600 / cadence.wall_s;
  std::printf(
      "\nSaves while the learner works (shipped program, fresh home, pointer onto another "
      "element every %lld ms;\n  %.0f s untraced, then %.0f s with strace on the program's "
      "threads; per hour scaled from those)\n",
      static_cast<long long>(kPointerEvery.count()), cadence.wall_s, cadence.traced_s);
  std::printf("  writes of time_data.json: %ld in %.0f s, one every %.1f s = %.0f per hour\n",
              cadence.writes, cadence.wall_s, cadence.wall_s / static_cast<double>(cadence.writes),
              static_cast<double>(cadence.writes) * per_hour);
  std::printf("  bytes written: %ju in %.0f s = %.0f KB per hour (the record: %ju bytes)\n",
              cadence.bytes, cadence.wall_s, static_cast<double>(cadence.bytes) * per_hour / 1e3,
              cadence.file_size);
  std::printf(
      "  CPU of the program's process, all it did meanwhile: %.2f s = %.1f s per hour "
      "(%.2f %% of a core)\n",
      cadence.program_cpu_s, cadence.program_cpu_s * per_hour,
      cadence.program_cpu_s / cadence.wall_s * 100);
  if (cadence.traced_writes > 0) {
    // The flush calls per write come from the traced stretch, the writes per hour from the
    // untraced one. With 4 calls for 2 writes and 120 writes per hour, that is 2.0 per write and
    // 240 per hour.
    const double per_write =
        static_cast<double>(cadence.traced_fsyncs) / static_cast<double>(cadence.traced_writes);
    std::printf("  fsyncs: %ld for %ld writes while traced = %.1f per write, %.0f per hour\n",
                cadence.traced_fsyncs, cadence.traced_writes, per_write,
                per_write * static_cast<double>(cadence.writes) * per_hour);
  } else {
    std::printf("  fsyncs: %ld while traced, with no write in that stretch\n",
                cadence.traced_fsyncs);
  }
}

}  // namespace korvel::bench
