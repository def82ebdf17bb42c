// One message of the page's bridge: a command call, judged by its limits before it is parsed,
// and the same text as an event emit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json_document.h"
#include "commands/bridge_message_limits.h"
#include "commands/command_call.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

// The call object and the argument object around each argument; the emit object around the
// payload.
constexpr std::size_t kCallDepth = korvel::kMaxBridgeNesting + 2;
constexpr std::size_t kEmitDepth = korvel::kMaxBridgeNesting + 1;

// How deep containers nest in `value` (a scalar: 0), walked without recursion.
std::size_t nesting_depth(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) {
      continue;
    }
    deepest = std::max(deepest, depth + 1);
    for (const nlohmann::json& child : *node) {
      pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::string_view text = fuzz::as_text(data, size);
  const Status call_limits = check_command_call_limits(text);
  const Status emit_limits = check_event_emit_limits(text);
  const Result<CommandCall> call = read_command_call(text);

  if (!call_limits) {
    KORVEL_FUZZ_CHECK(!call && call.error() == call_limits.error(),
                      call_limits.error() + " / " + (call ? "read" : call.error()));
  }
  if (!emit_limits) {
    KORVEL_FUZZ_CHECK(emit_limits.error().starts_with("Dropped the page event `"),
                      emit_limits.error());
  }

  // The limits are checked on the raw text; for text that is JSON they must agree exactly with
  // the depth of the parsed value, neither letting a deeper one through nor refusing a shallower.
  const Result<JsonDocument> document = parse_json_document(text);
  if (!document) {
    if (call_limits) {
      KORVEL_FUZZ_CHECK(!call && call.error() == "malformed command call: " + document.error(),
                        call ? "read" : call.error());
    }
    return 0;
  }
  const std::size_t depth = nesting_depth(document->value);
  KORVEL_FUZZ_CHECK(
      call_limits.ok() == (depth <= kCallDepth),
      "depth " + std::to_string(depth) + ": " + (call_limits ? "accepted" : call_limits.error()));
  KORVEL_FUZZ_CHECK(
      emit_limits.ok() == (depth <= kEmitDepth),
      "depth " + std::to_string(depth) + ": " + (emit_limits ? "accepted" : emit_limits.error()));
  if (!call_limits) {
    return 0;
  }

  // A call is an object with a string "cmd"; its arguments are what "args" holds, an empty
  // object when there is none.
  const nlohmann::json& value = document->value;
  const bool well_formed = value.is_object() && value.contains("cmd") && value["cmd"].is_string();
  KORVEL_FUZZ_CHECK(call.ok() == well_formed, call ? "read" : call.error());
  if (!call) {
    KORVEL_FUZZ_CHECK(call.error() == "malformed command call", call.error());
    return 0;
  }
  KORVEL_FUZZ_CHECK(call->name == value["cmd"].get<std::string>(), call->name);
  const nlohmann::json expected_arguments =
      value.contains("args") ? value["args"] : nlohmann::json::object();
  KORVEL_FUZZ_CHECK(call->arguments.value == expected_arguments, call->arguments.value.dump());
  // The repeated keys below "args" stay known to the argument readers.
  const std::shared_ptr<const DuplicateKeys> expected_duplicates =
      document->duplicates != nullptr && value.contains("args")
          ? document->duplicates->below("args")
          : nullptr;
  const std::shared_ptr<const DuplicateKeys>& duplicates = call->arguments.duplicates;
  KORVEL_FUZZ_CHECK(
      (duplicates == nullptr) == (expected_duplicates == nullptr) &&
          (duplicates == nullptr || duplicates->keys() == expected_duplicates->keys()),
      "repeated keys of the arguments lost or made up");
  return 0;
}
