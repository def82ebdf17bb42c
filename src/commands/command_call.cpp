#include "commands/command_call.h"

#include "commands/bridge_message_limits.h"

namespace korvel {

Result<CommandCall> read_command_call(std::string_view call_json) {
  if (Status limits = check_command_call_limits(call_json); !limits) {
    return limits.failure();
  }
  Result<JsonDocument> call = parse_json_document(call_json);
  if (!call) {
    return failure(std::string(kMalformedCommandCall) + ": " + call.error());
  }
  const nlohmann::json& value = call->value;
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string()) {
    return failure(kMalformedCommandCall);
  }
  CommandCall parsed{value["cmd"].get<std::string>(), {nlohmann::json::object(), {}}};
  if (value.contains("args")) {
    parsed.arguments = call->member("args");
  }
  return parsed;
}

}  // namespace korvel
