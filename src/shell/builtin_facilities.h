#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/output.h"
#include "base/result.h"
#include "shell/facility_window.h"

namespace korvel {

// The rejection of a call whose name neither the facilities nor the command table knows.
std::string command_not_found_error(std::string_view name);

// The shell's own facilities are called as "plugin:<facility>|<action>".
bool is_builtin_command(std::string_view name);

// Runs a built-in facility for the packed page of `window` after checking the permission grant.
// Main thread. The result is JSON text. Arguments of the wrong shape are rejected with a text
// naming the action and what it needs; an exception from within is printed to `out` and
// becomes the rejection.
Result<std::string> run_builtin_command(std::string_view name, const nlohmann::json& arguments,
                                        const std::shared_ptr<FacilityWindow>& window,
                                        const LineSink& out = stdout_sink());

}  // namespace korvel
