#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace korvel {

// A key that occurred more than once in one object. `object_path` leads from the root to that
// object, one element per member key or array index (written in decimal).
struct DuplicateKey {
  std::vector<std::string> object_path;
  std::string key;
};

// Parsed JSON that remembers the keys that occurred twice. A plain parse keeps one of the values
// silently; the record readers need to reject such objects instead, but only where the
// duplicate lies inside what they read.
struct JsonDocument {
  nlohmann::json value;
  std::vector<DuplicateKey> duplicates;

  // The member `key` of the root object with the duplicates below it. REQUIRES: the member exists.
  JsonDocument member(const std::string& key) const;

  // The first key that occurs twice directly in the object at `object_path`, if any.
  std::optional<std::string> duplicate_in(const std::vector<std::string>& object_path) const;

  // Whether `key` occurs twice directly in the object at `object_path`.
  bool has_duplicate(const std::vector<std::string>& object_path, std::string_view key) const;
};

// Parses exactly one JSON value; whitespace may surround it, anything else after it is an error.
// The failure text is the parser's description, with its line and column.
Result<JsonDocument> parse_json_document(std::string_view text);

// "integer `5`", "floating point `2.5`", "string \"x\"", "null", ... for error descriptions.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace korvel
