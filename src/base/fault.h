#pragma once

#include <string_view>

namespace korvel {

// Ends the process at once for a broken invariant: a diagnostic on standard error, then abort.
// Nothing is unwound, saved or waited for.
[[noreturn]] void fault(std::string_view what);

}  // namespace korvel
