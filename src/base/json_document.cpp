#include "base/json_document.h"

#include <algorithm>
#include <unordered_map>

namespace korvel {
namespace {

using nlohmann::json;

// Builds the value tree like the library's own parser, but records repeated keys instead of
// dropping them silently. Each open object remembers its own keys until it closes, and a node
// of the duplicate index is made only along the way to an object with a repeated key, so time
// and memory stay proportional to the text however deep or repetitive it is.
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  JsonDocument take_document() { return JsonDocument{std::move(root_), std::move(index_)}; }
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
    auto [seen, first_time] = frame.keys.try_emplace(key, false);
    if (!first_time && !seen->second) {
      seen->second = true;
      index_of(frames_.size() - 1).add_key(key);
    }
    frame.pending_key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = json_parse_error_text(error);
    return false;
  }

 private:
  struct Frame {
    json* node;
    std::string step;  // how the parent reaches this node
    // The keys met so far; true once the key has been recorded as repeated.
    std::unordered_map<std::string, bool> keys;
    std::string pending_key;
    DuplicateKeys* index = nullptr;  // made on the first repeated key at or below this node
  };

  // The index node of frame `depth`, made together with the missing ones above it.
  DuplicateKeys& index_of(std::size_t depth) {
    std::size_t first_missing = depth + 1;
    while (first_missing > 0 && frames_[first_missing - 1].index == nullptr) {
      --first_missing;
    }
    for (std::size_t i = first_missing; i <= depth; ++i) {
      if (i == 0) {
        index_ = std::make_shared<DuplicateKeys>();
        frames_[0].index = index_.get();
      } else {
        frames_[i].index = &frames_[i - 1].index->child(frames_[i].step);
      }
    }
    return *frames_[depth].index;
  }

  std::string child_step() const {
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
    std::string step = child_step();
    json* node = insert(std::move(container));
    frames_.push_back(Frame{node, std::move(step), {}, {}, nullptr});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  json root_;
  std::shared_ptr<DuplicateKeys> index_;
  std::vector<Frame> frames_;
  std::string error_;
};

// A fault text quotes the text where the fault lies, which may be megabytes long; a message
// needs only its start.
constexpr std::size_t kMaxFaultTextBytes = 300;
constexpr std::size_t kMaxQuotedValueBytes = 100;

// The first `limit` bytes of `text`, cut before a character rather than inside it.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// Hands one scalar to `sax`, or opens a container; `open` receives the container.
template <typename Open>
bool replay_value(const json& value, nlohmann::json_sax<json>& sax, Open&& open) {
  switch (value.type()) {
    case json::value_t::object:
      if (!sax.start_object(value.size())) {
        return false;
      }
      open(value);
      return true;
    case json::value_t::array:
      if (!sax.start_array(value.size())) {
        return false;
      }
      open(value);
      return true;
    case json::value_t::boolean:
      return sax.boolean(value.get<bool>());
    case json::value_t::number_integer:
      return sax.number_integer(value.get<json::number_integer_t>());
    case json::value_t::number_unsigned:
      return sax.number_unsigned(value.get<json::number_unsigned_t>());
    case json::value_t::number_float: {
      std::string text = value.dump();
      return sax.number_float(value.get<json::number_float_t>(), text);
    }
    case json::value_t::string: {
      std::string text = value.get<std::string>();
      return sax.string(text);
    }
    case json::value_t::binary: {
      json::binary_t bytes = value.get_binary();
      return sax.binary(bytes);
    }
    default:
      return sax.null();
  }
}

// Reads the syntax and nothing else, remembering where the parser gave up.
class SyntaxCheck : public nlohmann::json_sax<json> {
 public:
  std::size_t fault_byte = 0;  // the parser's count of bytes read at the fault; 0: none
  bool fault_names_nul = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    fault_byte = position;
    fault_names_nul = std::string_view(error.what()).find("U+0000") != std::string_view::npos;
    return false;
  }
};

// "line 2, column 5" of the byte at `offset`, counted as the parser counts them.
std::string line_and_column(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

}  // namespace

std::optional<std::string> raw_nul_fault(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) {
    return std::nullopt;
  }
  SyntaxCheck check;
  const bool whole_value =
      json::sax_parse(text, &check, json::input_format_t::json, /*strict=*/true);
  // The parser stops at the NUL, so a fault it found there is the NUL's; one before it, or its
  // own complaint about a NUL inside a string, is reported by the parse itself.
  if (!whole_value && (check.fault_byte <= nul || check.fault_names_nul)) {
    return std::nullopt;
  }
  std::string fault = "parse error at " + line_and_column(text, nul) +
                      ": syntax error while parsing value - invalid literal; last read: "
                      "'<U+0000>'";
  if (whole_value) {
    fault += "; expected end of input";
  }
  return fault;
}

DuplicateKeys::~DuplicateKeys() {
  std::vector<std::shared_ptr<DuplicateKeys>> pending;
  const auto take_children = [&pending](DuplicateKeys& node) {
    for (auto& entry : node.children_) {
      pending.push_back(std::move(entry.second));
    }
    node.children_.clear();
  };
  take_children(*this);
  while (!pending.empty()) {
    std::shared_ptr<DuplicateKeys> node = std::move(pending.back());
    pending.pop_back();
    // A node another document still shares keeps its children; its last owner releases them.
    if (node.use_count() == 1) {
      take_children(*node);
    }
  }
}

bool DuplicateKeys::contains(std::string_view key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

std::shared_ptr<const DuplicateKeys> DuplicateKeys::below(std::string_view step) const {
  auto found = children_.find(step);
  return found == children_.end() ? nullptr : found->second;
}

DuplicateKeys& DuplicateKeys::child(std::string_view step) {
  auto found = children_.find(step);
  if (found == children_.end()) {
    found = children_.emplace(std::string(step), std::make_shared<DuplicateKeys>()).first;
  }
  return *found->second;
}

JsonDocument JsonDocument::member(const std::string& key) const {
  return JsonDocument{value.at(key), duplicates ? duplicates->below(key) : nullptr};
}

bool JsonDocument::has_duplicate(const std::vector<std::string>& object_path,
                                 std::string_view key) const {
  const DuplicateKeys* node = duplicates.get();
  for (const std::string& step : object_path) {
    if (node == nullptr) {
      return false;
    }
    node = node->below(step).get();
  }
  return node != nullptr && node->contains(key);
}

Result<JsonDocument> parse_json_document(std::string_view text) {
  if (std::optional<std::string> fault = raw_nul_fault(text)) {
    return failure(*std::move(fault));
  }
  DocumentBuilder builder;
  bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  if (!parsed) {
    return failure(builder.error().empty() ? "invalid JSON" : builder.error());
  }
  return builder.take_document();
}

bool replay_json_document(const JsonDocument& document, nlohmann::json_sax<json>& sax) {
  // An explicit stack instead of recursion, so that no nesting depth can exhaust the thread's.
  struct Open {
    const json* node;
    const DuplicateKeys* duplicates;
    json::const_iterator next;
    std::size_t index = 0;     // of the next array element
    std::size_t repeated = 0;  // repeated keys handed over so far
  };
  std::vector<Open> open;
  const DuplicateKeys* below = document.duplicates.get();
  const auto push = [&open, &below](const json& container) {
    open.push_back(Open{&container, below, container.cbegin()});
  };
  if (!replay_value(document.value, sax, push)) {
    return false;
  }
  while (!open.empty()) {
    Open& top = open.back();
    const bool is_object = top.node->is_object();
    if (top.next != top.node->cend()) {
      const auto member = top.next++;
      std::string step = is_object ? member.key() : std::to_string(top.index++);
      below = top.duplicates != nullptr ? top.duplicates->below(step).get() : nullptr;
      if (is_object && !sax.key(step)) {
        return false;
      }
      // `top` may be gone once the member has been pushed.
      if (!replay_value(*member, sax, push)) {
        return false;
      }
      continue;
    }
    if (is_object && top.duplicates != nullptr && top.repeated < top.duplicates->keys().size()) {
      std::string key = top.duplicates->keys()[top.repeated++];
      if (!sax.key(key) || !sax.null()) {
        return false;
      }
      continue;
    }
    open.pop_back();
    if (!(is_object ? sax.end_object() : sax.end_array())) {
      return false;
    }
  }
  return true;
}

std::string json_parse_error_text(const nlohmann::detail::exception& error) {
  std::string text = error.what();
  // The library prefixes its own exception id ("[json.exception.parse_error.101] "); the user
  // only needs the description.
  if (auto end = text.find("] "); text.starts_with("[json.exception") && end != std::string::npos) {
    text.erase(0, end + 2);
  }
  if (text.size() > kMaxFaultTextBytes) {
    text = std::string(utf8_prefix(text, kMaxFaultTextBytes)) + "...";
  }
  return text;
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
    case json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      const std::string_view shown = utf8_prefix(text, kMaxQuotedValueBytes);
      std::string quoted = json(shown).dump(-1, ' ', false, json::error_handler_t::replace);
      if (shown.size() < text.size()) {
        quoted.insert(quoted.size() - 1, "...");
      }
      return "string " + quoted;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

}  // namespace korvel
