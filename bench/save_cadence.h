#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "learner_actions.h"

namespace korvel::bench {

// What keeping the record on disk within seconds of the learner costs while the learner works:
// the shipped program, its window focused, the pointer moving over the dashboard.
struct SaveCadence {
  double wall_s = 0;             // the untraced stretch
  long writes = 0;               // replacements of time_data.json in it
  std::uintmax_t bytes = 0;      // what those replacements wrote, by the file's size after each
  std::uintmax_t file_size = 0;  // the record's size at the end
  double program_cpu_s = 0;      // CPU of the program's own process (not its web helpers)
  double traced_s = 0;           // the stretch under a system-call tracer
  long traced_writes = 0;
  long traced_fsyncs = 0;  // fsync and fdatasync calls of the program's threads
};

// Measures `program`, whose data folder is `data_dir` and whose focused window lies at
// `window`: first untraced (writes, bytes, CPU), then with strace attached to the program's
// threads, counting only the flush calls (a tracer slows every call, so no CPU is read then).
Result<SaveCadence> measure_save_cadence(pid_t program, const std::filesystem::path& data_dir,
                                         const WindowBounds& window);

void print_save_cadence(const SaveCadence& cadence);

}  // namespace korvel::bench
