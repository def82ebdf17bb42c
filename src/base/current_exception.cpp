/*
 * Rethrows the exception being handled to find its type.
 */
#include "base/current_exception.h"

#include <exception>

namespace korvel {

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

void print_current_exception(const LineSink& out, std::string_view prefix) noexcept {
  // Building the line may throw too, and an exception escaping noexcept would terminate.
  try {
    out(std::string(prefix) + current_exception_text());
  } catch (...) {
  }
}

}  // namespace korvel
