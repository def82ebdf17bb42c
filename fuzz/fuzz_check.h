#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel::fuzz {

// An invariant that did not hold: the run ends as a crash would, so that libFuzzer keeps the
// input as a finding and the seed runner of the normal build fails.
[[noreturn]] inline void invariant_broken(const char* condition, const char* file, int line,
                                          const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, condition,
               detail.c_str());
  std::abort();
}

}  // namespace korvel::fuzz

// `detail` is worked out only when `condition` fails.
#define KORVEL_FUZZ_CHECK(condition, detail)                                      \
  do {                                                                            \
    if (!(condition)) {                                                           \
      ::korvel::fuzz::invariant_broken(#condition, __FILE__, __LINE__, (detail)); \
    }                                                                             \
  } while (false)
