/*
 * Reports a fatal error and aborts.
 */
#include "base/fault.h"

#include <cstdio>
#include <cstdlib>

namespace korvel {

void fault(std::string_view what) {
  // The precision is needed: a string_view may lack a terminating NUL.
  std::fprintf(stderr, "korvel: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvel
