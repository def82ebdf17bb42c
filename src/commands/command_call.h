#pragma once

#include <string>
#include <string_view>

#include "base/json_document.h"
#include "base/result.h"

namespace korvel {

// One command call as the page's bridge delivers it: {"cmd": name, "args": {...}, ...}.
struct CommandCall {
  std::string name;
  JsonDocument arguments;  // an empty object when the call has no "args"
};

// Reads the text of one call, the limits checked before anything recursive meets it. The
// failure is the rejection the page receives: the limits' own text, or "malformed command call"
// followed by the parser's description when the text is not JSON.
Result<CommandCall> read_command_call(std::string_view call_json);

}  // namespace korvel
