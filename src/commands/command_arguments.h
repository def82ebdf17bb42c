#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_document.h"
#include "base/result.h"
#include "time_record/time_data.h"

namespace korvel {

enum class ArgumentType { kString, kLocalTimeData };

struct ArgumentSpec {
  const char* key;
  ArgumentType type;
};

// The arguments of one call, read and checked against the command's list before it runs.
class CommandArguments {
 public:
  // Reads every listed key from the page's argument object, in list order. The failure text
  // names the first key that is missing or unreadable and the command. Other keys are ignored.
  static Result<CommandArguments> read(std::string_view command,
                                       std::span<const ArgumentSpec> specs,
                                       const JsonDocument& arguments);

  // REQUIRES: `key` was listed with the matching type.
  const std::string& string(const std::string& key) const;
  const LocalTimeData& time_data(const std::string& key) const;

 private:
  std::map<std::string, std::variant<std::string, LocalTimeData>, std::less<>> values_;
};

}  // namespace korvel
