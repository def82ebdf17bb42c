#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvel {

// The keys that occurred more than once in one object, and the same for the objects below it,
// reached by member key or array index (written in decimal). Only objects that have a repeated
// key somewhere below them get a node, so the index stays small whatever the document.
class DuplicateKeys {
 public:
  DuplicateKeys() = default;
  // Releases the nodes below from a work list: an index as deep as a document nested 100 000
  // levels would otherwise be released by one nested destructor call per level.
  ~DuplicateKeys();
  DuplicateKeys(const DuplicateKeys&) = delete;
  DuplicateKeys& operator=(const DuplicateKeys&) = delete;

  // Each repeated key once, in the order in which their repetitions were met.
  const std::vector<std::string>& keys() const { return keys_; }
  bool contains(std::string_view key) const;
  // The index of the value reached by `step`, or null when nothing below it repeats a key.
  std::shared_ptr<const DuplicateKeys> below(std::string_view step) const;

  void add_key(std::string key) { keys_.push_back(std::move(key)); }
  // The node for `step`, made when there is none yet.
  DuplicateKeys& child(std::string_view step);

 private:
  std::vector<std::string> keys_;
  std::map<std::string, std::shared_ptr<DuplicateKeys>, std::less<>> children_;
};

// Parsed JSON that remembers the keys that occurred twice. A plain parse keeps one of the values
// silently; the record readers need to reject such objects instead, but only where the
// duplicate lies inside what they read.
struct JsonDocument {
  nlohmann::json value;
  std::shared_ptr<const DuplicateKeys> duplicates;  // null: no key occurred twice

  // The member `key` of the root object with the duplicates below it. REQUIRES: the member exists.
  JsonDocument member(const std::string& key) const;

  // Whether `key` occurs twice directly in the object at `object_path`.
  bool has_duplicate(const std::vector<std::string>& object_path, std::string_view key) const;
};

// Parses exactly one JSON value; whitespace may surround it, anything else after it (a raw NUL
// byte included) is an error. The failure text is the parser's description, with its line and
// column.
Result<JsonDocument> parse_json_document(std::string_view text);

// The JSON parser takes a raw NUL byte for the end of the input, so "{...}\0garbage" would read
// as "{...}" alone. Every reader of JSON text asks this first: the fault a raw NUL byte makes, in
// the parser's own words, or nothing when the text holds none or a fault before it (or the
// parser's own complaint about a NUL inside a string) comes first and the parse reports that.
std::optional<std::string> raw_nul_fault(std::string_view text);

// Hands `document` to `sax` as the events a parse of its text would give, with one difference:
// object members come in key order, and each repeated key follows them once more, with null as
// its value. Returns false when `sax` stopped the walk.
bool replay_json_document(const JsonDocument& document, nlohmann::json_sax<nlohmann::json>& sax);

// The parser's description of a syntax fault, without the library's exception id, cut short
// after a few hundred bytes: it quotes the faulty token, which may be megabytes long.
std::string json_parse_error_text(const nlohmann::detail::exception& error);

// "integer `5`", "floating point `2.5`", "string \"x\"", "null", ... for error descriptions;
// a long string is shown by its start.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace korvel
