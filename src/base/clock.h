#pragma once

#include <cstdint>
#include <functional>

namespace korvel {

// Whole seconds since the Unix epoch, fractions dropped. A clock before the epoch is a fault.
std::uint64_t unix_now_secs();

// The wall clock as the rest of the core sees it; tests pass a fixed one.
using Clock = std::function<std::uint64_t()>;

}  // namespace korvel
