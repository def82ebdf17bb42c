#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace korvel {

// The rejection of a call that is no command call; a cause may follow after ": ".
inline constexpr char kMalformedCommandCall[] = "malformed command call";

// Bounds on every message the page sends, checked on the raw text before it is parsed, so that
// no message can exhaust the stack of the code that builds, copies or writes its value.
inline constexpr std::size_t kMaxBridgeNesting = 512;
inline constexpr std::size_t kMaxBridgeMessageBytes = 8 * 1024 * 1024;

// A command call {"cmd", "args", ...}: the failure names the command and, when the nesting is
// too deep inside one argument, that argument, in the style of the argument errors.
Status check_command_call_limits(std::string_view call_json);

// An event emit {"event", "payload"}: the failure is the line printed when the emit is dropped.
Status check_event_emit_limits(std::string_view emit_json);

}  // namespace korvel
