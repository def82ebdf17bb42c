#include "commands/command_arguments.h"

namespace korvel {
namespace {

Failure argument_error(std::string_view command, const std::string& key, const std::string& cause) {
  return failure("invalid args `" + key + "` for command `" + std::string(command) + "`: " + cause);
}

}  // namespace

Result<CommandArguments> CommandArguments::read(std::string_view command,
                                                std::span<const ArgumentSpec> specs,
                                                const JsonDocument& arguments) {
  CommandArguments result;
  if (specs.empty()) {
    return result;
  }
  if (!arguments.value.is_object()) {
    return argument_error(
        command, specs.front().key,
        "the arguments are " + describe_json_value(arguments.value) + ", not an object");
  }
  for (const ArgumentSpec& spec : specs) {
    const std::string key = spec.key;
    if (!arguments.value.contains(key)) {
      return argument_error(command, key, "missing required key " + key);
    }
    if (arguments.has_duplicate({}, key)) {
      return argument_error(command, key, "the key occurs more than once");
    }
    const JsonDocument value = arguments.member(key);
    switch (spec.type) {
      case ArgumentType::kString:
        if (!value.value.is_string()) {
          return argument_error(
              command, key,
              "invalid type: " + describe_json_value(value.value) + ", expected a string");
        }
        result.values_[key] = value.value.get<std::string>();
        break;
      case ArgumentType::kLocalTimeData: {
        auto read = local_time_data_from_document(value);
        if (!read) {
          return argument_error(command, key, read.error());
        }
        LocalTimeData data = std::move(read).value();
        if (auto pieces = read_session_pieces(value, data); !pieces) {
          return argument_error(command, key, pieces.error());
        }
        result.values_[key] = std::move(data);
        break;
      }
    }
  }
  return result;
}

// The lookup is dereferenced unchecked, so an unlisted key is undefined behaviour, while a key
// listed with the other type throws std::bad_variant_access.
const std::string& CommandArguments::string(const std::string& key) const {
  return std::get<std::string>(values_.find(key)->second);
}

const LocalTimeData& CommandArguments::time_data(const std::string& key) const {
  return std::get<LocalTimeData>(values_.find(key)->second);
}

}  // namespace korvel
