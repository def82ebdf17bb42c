// The time record's load time and peak memory.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "sections/section.h"
#include "support/virtual_display.h"

namespace korvel::bench {
namespace {

// The time record's figures come from a program of their own, which runs each load in a fresh
// process; it needs no display.
Result<TableLines> run_time_record_bench(const BenchContext&) {
  std::fflush(stdout);
  const pid_t child = testing::spawn_process({BENCH_TIME_RECORD}, STDOUT_FILENO);
  int status = 0;
  const bool ran = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  std::printf("\n");
  if (!ran) {
    return failure("the time record measurements failed");
  }
  return TableLines{};
}

}  // namespace

Section time_record_section() {
  return {.name = "time-record",
          .title = "Time record",
          .run = run_time_record_bench,
          .needs_display = false,
          .stops_the_bench = true};
}

}  // namespace korvel::bench
