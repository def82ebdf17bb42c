#include "base/fault.h"

#include <cstdio>
#include <cstdlib>

#include "base/fatal_end.h"

namespace korvel {

void fault(std::string_view what) {
  std::fprintf(stderr, "korvel: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  fatal_end_already_said();
  std::abort();
}

}  // namespace korvel
