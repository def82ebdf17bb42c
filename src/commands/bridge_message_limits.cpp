#include "commands/bridge_message_limits.h"

#include <string>

#include "base/json_nesting.h"

namespace korvel {
namespace {

// The argument object and the call object around each argument.
constexpr std::size_t kCallEnvelopeDepth = 2;
// The emit object around the payload.
constexpr std::size_t kEmitEnvelopeDepth = 1;

const std::string kTooDeep = "nesting deeper than " + std::to_string(kMaxBridgeNesting);
const std::string kTooLarge =
    "larger than 8 MiB (" + std::to_string(kMaxBridgeMessageBytes) + " bytes)";

std::string member_or(const JsonNestingScan& scan, std::string_view key, std::string fallback) {
  auto found = scan.top_level_strings.find(key);
  return found == scan.top_level_strings.end() ? fallback : found->second;
}

}  // namespace

Status check_command_call_limits(std::string_view call_json) {
  const JsonNestingScan scan = scan_json_nesting(call_json, kMaxBridgeNesting + kCallEnvelopeDepth);
  const bool too_large = call_json.size() > kMaxBridgeMessageBytes;
  if (!scan.too_deep && !too_large) {
    return {};
  }
  const std::string command = member_or(scan, "cmd", "");
  if (command.empty()) {
    return failure(std::string(kMalformedCommandCall) + ": " + (too_large ? kTooLarge : kTooDeep));
  }
  if (too_large) {
    return failure("invalid args for command `" + command + "`: the call is " + kTooLarge);
  }
  const bool inside_argument = scan.key_path.size() == 2 && scan.key_path[0] == "args";
  const std::string args = inside_argument ? "args `" + scan.key_path[1] + "`" : "args";
  return failure("invalid " + args + " for command `" + command + "`: " + kTooDeep);
}

Status check_event_emit_limits(std::string_view emit_json) {
  const JsonNestingScan scan = scan_json_nesting(emit_json, kMaxBridgeNesting + kEmitEnvelopeDepth);
  const bool too_large = emit_json.size() > kMaxBridgeMessageBytes;
  if (!scan.too_deep && !too_large) {
    return {};
  }
  return failure("Dropped the page event `" + member_or(scan, "event", "?") + "`: its payload is " +
                 (too_large ? kTooLarge : kTooDeep));
}

}  // namespace korvel
