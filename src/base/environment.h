#pragma once

#include <optional>
#include <string>

namespace korvel {

// The value of the process's environment variable `name`, or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace korvel
