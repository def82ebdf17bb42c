/*
 * Parses JSON text through the SAX interface of nlohmann's library into a value tree plus a list
 * of repeated keys. Parser events drive a stack of open containers: a key event remembers the
 * name, the next value is stored under it, and an end event pops the innermost container. Lookups
 * on the finished document then compare whole object paths against that list.
 */
#include "json_document.h"

#include <algorithm>
#include <unordered_set>

namespace korvel {
namespace {

using nlohmann::json;

// Builds the value tree like the library's own parser, but records duplicate keys instead of
// dropping them silently.
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  // Moves the tree and the list out, so it can be called only once, after a successful parse.
  JsonDocument take_document() { return JsonDocument{std::move(root_), std::move(duplicates_)}; }
  const std::string& error() const { return error_; }

  bool null() override { return place(json(nullptr)); }
  bool boolean(bool value) override { return place(json(value)); }
  bool number_integer(number_integer_t value) override { return place(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return place(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return place(json(value)); }
  bool string(string_t& value) override { return place(json(std::move(value))); }
  bool binary(binary_t& value) override { return place(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    // The insert fails when this object already had the key. Each repeat adds an entry, so a key
    // that occurs three times is listed twice.
    if (!frame.keys.insert(key).second) {
      duplicates_.push_back(DuplicateKey{current_path(), key});
    }
    frame.pending_key = key;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    // The library prefixes its own exception id ("[json.exception.parse_error.101] "); the
    // user only needs the description.
    if (auto end = error_.find("] ");
        error_.starts_with("[json.exception") && end != std::string::npos) {
      error_.erase(0, end + 2);
    }
    // Returning false stops the parse, and sax_parse then returns false as well.
    return false;
  }

 private:
  // An open container. The node points into the tree under root_; keys and pending_key are used
  // only when the container is an object.
  struct Frame {
    json* node;
    std::string name;  // how the parent reaches this node
    std::unordered_set<std::string> keys;
    std::string pending_key;
  };

  std::string child_name() const {
    if (frames_.empty()) {
      return {};
    }
    const Frame& parent = frames_.back();
    return parent.node->is_array() ? std::to_string(parent.node->size()) : parent.pending_key;
  }

  json* insert(json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& parent = frames_.back();
    if (parent.node->is_array()) {
      parent.node->push_back(std::move(value));
      return &parent.node->back();
    }
    // A repeated key finds its existing slot and overwrites it, so {"a":1,"a":2} leaves 2 in the
    // tree.
    json& slot = (*parent.node)[parent.pending_key];
    slot = std::move(value);
    return &slot;
  }

  bool place(json value) {
    insert(std::move(value));
    return true;
  }

  // Pointers into the tree stay valid: a container only grows while it is the innermost frame.
  bool open(json container) {
    // Must be taken before the insert: an array's current size is the index its next element gets.
    // The third element is named "2"; after the insert the size would already be 3.
    std::string name = child_name();
    json* node = insert(std::move(container));
    frames_.push_back(Frame{node, std::move(name), {}, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<std::string> current_path() const {
    std::vector<std::string> path;
    // Starts at 1 because the root has no name. In {"a":[{"b":1,"b":2}]} the repeated "b" gets the
    // path "a", "0".
    for (std::size_t i = 1; i < frames_.size(); ++i) {
      path.push_back(frames_[i].name);
    }
    return path;
  }

  json root_;
  std::vector<Frame> frames_;
  std::vector<DuplicateKey> duplicates_;
  std::string error_;
};

}  // namespace

// Paths are made relative to the member: for "a", the path "a", "0" becomes "0". Duplicates
// directly in the root have an empty path and are left out. A missing key makes at() throw.
JsonDocument JsonDocument::member(const std::string& key) const {
  JsonDocument result{value.at(key), {}};
  for (const DuplicateKey& duplicate : duplicates) {
    if (!duplicate.object_path.empty() && duplicate.object_path.front() == key) {
      result.duplicates.push_back(DuplicateKey{
          {duplicate.object_path.begin() + 1, duplicate.object_path.end()}, duplicate.key});
    }
  }
  return result;
}

std::optional<std::string> JsonDocument::duplicate_in(
    const std::vector<std::string>& object_path) const {
  // Entries are in the order the repeats were met, so {"a":1,"b":2,"b":3,"a":4} yields "b".
  auto found = std::find_if(duplicates.begin(), duplicates.end(),
                            [&](const DuplicateKey& d) { return d.object_path == object_path; });
  if (found == duplicates.end()) {
    return std::nullopt;
  }
  return found->key;
}

bool JsonDocument::has_duplicate(const std::vector<std::string>& object_path,
                                 std::string_view key) const {
  return std::any_of(duplicates.begin(), duplicates.end(), [&](const DuplicateKey& d) {
    return d.object_path == object_path && d.key == key;
  });
}

Result<JsonDocument> parse_json_document(std::string_view text) {
  DocumentBuilder builder;
  bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  if (!parsed) {
    // The fixed text covers a parse that stopped without reporting a description.
    return failure(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  return builder.take_document();
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // The replace handler substitutes invalid UTF-8 bytes; the default handler would throw while
      // an error is being described.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

}  // namespace korvel
