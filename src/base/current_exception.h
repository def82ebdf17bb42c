#pragma once

#include <string>
#include <string_view>

#include "base/output.h"

namespace korvel {

// The text of the exception being handled: its description, or "unknown error" for one that
// has none. REQUIRES: inside a handler.
std::string current_exception_text();

// Prints `prefix` followed by the text of the exception being handled. A line that cannot be
// printed either is dropped, as there is nowhere left to report it. REQUIRES: inside a handler.
void print_current_exception(const LineSink& out, std::string_view prefix) noexcept;

}  // namespace korvel
