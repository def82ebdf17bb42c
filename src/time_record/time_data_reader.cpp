// The reading half of time_data.h: one reader of JSON events serves the stored text, straight
// from the parser, and a command's argument, replayed from its parsed document. It keeps only
// the record itself: values under keys the record does not have are passed over without being
// built, and a repeated key is looked for only among the fields of the record and its sessions,
// so time and memory stay proportional to the input whatever it holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "time_record/time_data.h"

namespace korvel {
namespace {

using nlohmann::json;
using JsonPath = std::vector<std::string>;  // member keys and array indices from the root

struct Field {
  const char* key;
  enum Kind { kText, kSessions, kCount, kOptionalCount } kind;
};

struct Shape {
  const char* name;  // as fault descriptions name the type
  const Field* fields;
  std::size_t field_count;
};

// Field positions in declaration order, which the array forms follow.
enum RecordField : std::size_t { kDeviceId, kSessionList, kLastSync, kTotalUnsyncTime };
enum SessionField : std::size_t { kStartTime, kEndTime, kDuration };

constexpr Field kRecordFields[] = {
    {"device_id", Field::kText},
    {"sessions", Field::kSessions},
    {"last_sync", Field::kCount},
    {"total_unsync_time", Field::kCount},
};
constexpr Field kSessionFields[] = {
    {"start_time", Field::kCount},
    {"end_time", Field::kOptionalCount},
    {"duration", Field::kCount},
};
constexpr Shape kRecordShape{"struct LocalTimeData", kRecordFields, std::size(kRecordFields)};
constexpr Shape kSessionShape{"struct TimeSession", kSessionFields, std::size(kSessionFields)};

// Names where in the record a fault lies, e.g. " at sessions[1].duration" ("[1][1][2]" in the
// array form).
std::string location(const JsonPath& path) {
  if (path.empty()) {
    return {};
  }
  std::string text = " at ";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool index =
        !path[i].empty() && path[i].find_first_not_of("0123456789") == std::string::npos;
    if (index) {
      text += "[" + path[i] + "]";
    } else {
      text += (i > 0 ? "." : "") + path[i];
    }
  }
  return text;
}

JsonPath child(JsonPath path, std::string step) {
  path.push_back(std::move(step));
  return path;
}

std::string invalid_type(const std::string& found, const std::string& expected,
                         const JsonPath& path) {
  return "invalid type: " + found + ", expected " + expected + location(path);
}

// One record or session object (or its array form) while its members arrive: the values of the
// fields the type has, the first fault of each, and the first field met twice. Where it lies is
// worked out only for a fault, as the path of its container (`base`) and its position there.
class StructReading {
 public:
  StructReading(const Shape& shape, bool array_form, const JsonPath* base,
                std::optional<std::size_t> position)
      : shape_(&shape), array_form_(array_form), base_(base), position_(position) {}

  // Object form: the next value belongs to `key`. A key the type does not have is passed over
  // with its value, repeated or not: only a field read twice would be ambiguous.
  void key(const std::string& key) {
    pending_.reset();
    for (std::size_t i = 0; i < shape_->field_count; ++i) {
      if (key == shape_->fields[i].key) {
        if ((seen_ & (1u << i)) != 0) {
          if (!repeated_field_) {
            repeated_field_ = i;
          }
        } else {
          seen_ |= 1u << i;
          pending_ = i;
        }
        return;
      }
    }
  }

  // The field that the value now arriving belongs to, or nothing when it is to be passed over:
  // a key the type does not have, a repeated key, or an element beyond the array form's count.
  std::optional<std::size_t> next_field() {
    if (array_form_) {
      const std::size_t position = elements_++;
      return position < shape_->field_count ? std::optional(position) : std::nullopt;
    }
    return std::exchange(pending_, std::nullopt);
  }

  const Field& field(std::size_t index) const { return shape_->fields[index]; }

  JsonPath path() const {
    JsonPath path = base_ != nullptr ? *base_ : JsonPath{};
    if (position_) {
      path.push_back(std::to_string(*position_));
    }
    return path;
  }

  JsonPath field_path(std::size_t index) const {
    return child(path(), array_form_ ? std::to_string(index) : shape_->fields[index].key);
  }

  void fail(std::size_t index, std::string fault) {
    if (!faults_[index]) {
      faults_[index] = std::move(fault);
    }
  }

  void set_text(std::string text) { text_ = std::move(text); }
  void set_number(std::size_t index, std::optional<std::uint64_t> value) {
    numbers_[index] = value;
  }
  std::string take_text() { return std::move(text_); }
  std::uint64_t number(std::size_t index) const { return numbers_[index].value_or(0); }
  std::optional<std::uint64_t> optional_number(std::size_t index) const { return numbers_[index]; }

  // Once the object has closed: the fault that makes it unreadable, if any, in the order of the
  // reading rules: the element count or a repeated key, then the fields in declaration order.
  std::optional<std::string> fault() const {
    if (array_form_ && elements_ != shape_->field_count) {
      return "invalid length " + std::to_string(elements_) + ", expected " + shape_->name +
             " with " + std::to_string(shape_->field_count) + " elements" + location(path());
    }
    if (repeated_field_) {
      return std::string("duplicate field `") + shape_->fields[*repeated_field_].key + "`" +
             location(path());
    }
    for (std::size_t i = 0; i < shape_->field_count; ++i) {
      if (faults_[i]) {
        return faults_[i];
      }
      const bool required = shape_->fields[i].kind != Field::kOptionalCount;
      if (!array_form_ && required && (seen_ & (1u << i)) == 0) {
        return std::string("missing field `") + shape_->fields[i].key + "`" + location(path());
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kMaxFields = 4;

  const Shape* shape_;
  bool array_form_;
  const JsonPath* base_;  // null for the record itself
  std::optional<std::size_t> position_;
  std::size_t elements_ = 0;  // array form: values met so far
  std::optional<std::size_t> pending_;
  unsigned seen_ = 0;  // object form: one bit per field
  std::optional<std::size_t> repeated_field_;
  std::array<std::optional<std::string>, kMaxFields> faults_;
  std::array<std::optional<std::uint64_t>, kMaxFields> numbers_;
  std::string text_;
};

class TimeDataReader final : public nlohmann::json_sax<json> {
 public:
  // The record, or its first fault; a syntax fault of the text comes before any other.
  // `completed` is what the parse or the replay returned.
  void reserve_sessions(std::size_t count) { data_.sessions.reserve(count); }

  Result<LocalTimeData> finish(bool completed) && {
    if (!syntax_error_.empty()) {
      return failure(syntax_error_);
    }
    if (fault_) {
      return failure(*fault_);
    }
    if (!completed || level_ != Level::kEnd) {
      return failure("invalid JSON");
    }
    // A record of long sessions used little of the room made for them.
    if (data_.sessions.capacity() > 2 * data_.sessions.size()) {
      data_.sessions.shrink_to_fit();
    }
    return std::move(data_);
  }

  bool null() override { return skipping() || take(Opening::kNone, json(nullptr)); }
  bool boolean(bool value) override { return skipping() || take(Opening::kNone, json(value)); }
  bool number_integer(number_integer_t value) override {
    return skipping() || take(Opening::kNone, json(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return skipping() || take(Opening::kNone, json(value));
  }
  bool number_float(number_float_t value, const string_t&) override {
    return skipping() || take(Opening::kNone, json(value));
  }
  bool string(string_t& value) override {
    return skipping() || take(Opening::kNone, json(std::move(value)));
  }
  bool binary(binary_t& value) override {
    return skipping() || take(Opening::kNone, json::binary(std::move(value)));
  }
  bool start_object(std::size_t) override { return take(Opening::kObject, json()); }
  bool start_array(std::size_t) override { return take(Opening::kArray, json()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (skipping()) {
      return true;
    }
    if (level_ == Level::kRecord) {
      record_->key(key);
    } else if (level_ == Level::kSession) {
      session_->key(key);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    syntax_error_ = json_parse_error_text(error);
    return false;
  }

 private:
  enum class Level { kRoot, kRecord, kSessions, kSession, kEnd };
  enum class Opening { kNone, kObject, kArray };

  bool skipping() const { return skip_depth_ > 0; }

  // Every value and every opening bracket arrives here; `scalar` is null for a container.
  bool take(Opening opening, const json& scalar) {
    if (skipping()) {
      skip_depth_ += opening != Opening::kNone ? 1 : 0;
      return true;
    }
    switch (level_) {
      case Level::kRoot:
        take_root(opening, scalar);
        break;
      case Level::kRecord:
        take_field(*record_, opening, scalar);
        break;
      case Level::kSessions:
        take_session(opening, scalar);
        break;
      case Level::kSession:
        take_field(*session_, opening, scalar);
        break;
      case Level::kEnd:
        break;  // the parser allows no second value
    }
    return true;
  }

  bool close() {
    if (skipping()) {
      --skip_depth_;
      return true;
    }
    switch (level_) {
      case Level::kSession:
        finish_session();
        break;
      case Level::kSessions:
        if (sessions_fault_) {
          record_->fail(kSessionList, std::move(*sessions_fault_));
        }
        level_ = Level::kRecord;
        break;
      case Level::kRecord:
        finish_record();
        break;
      default:
        break;
    }
    return true;
  }

  // A container is passed over whole: its contents are never built, but the parser still reads
  // them, so a number beyond what a double holds (1e400) makes the whole text unreadable.
  void pass_over(Opening opening) {
    if (opening != Opening::kNone) {
      skip_depth_ = 1;
    }
  }

  static std::string describe(Opening opening, const json& scalar) {
    switch (opening) {
      case Opening::kObject:
        return "map";
      case Opening::kArray:
        return "sequence";
      default:
        return describe_json_value(scalar);
    }
  }

  void take_root(Opening opening, const json& scalar) {
    if (opening == Opening::kNone) {
      fault_ = invalid_type(describe(opening, scalar), kRecordShape.name, {});
      level_ = Level::kEnd;
      return;
    }
    record_.emplace(kRecordShape, opening == Opening::kArray, nullptr, std::nullopt);
    level_ = Level::kRecord;
  }

  void take_field(StructReading& reading, Opening opening, const json& scalar) {
    const std::optional<std::size_t> index = reading.next_field();
    if (!index) {
      pass_over(opening);
      return;
    }
    const Field& field = reading.field(*index);
    if (field.kind == Field::kSessions && opening == Opening::kArray) {
      sessions_path_ = reading.field_path(*index);
      next_session_ = 0;
      sessions_fault_.reset();
      level_ = Level::kSessions;
      return;
    }
    pass_over(opening);
    switch (field.kind) {
      case Field::kText:
        if (scalar.is_string() && opening == Opening::kNone) {
          reading.set_text(scalar.get<std::string>());
        } else {
          reading.fail(*index, invalid_type(describe(opening, scalar), "a string",
                                            reading.field_path(*index)));
        }
        break;
      case Field::kSessions:
        reading.fail(*index, invalid_type(describe(opening, scalar), "a sequence",
                                          reading.field_path(*index)));
        break;
      case Field::kOptionalCount:
        if (scalar.is_null() && opening == Opening::kNone) {
          reading.set_number(*index, std::nullopt);
          break;
        }
        [[fallthrough]];
      case Field::kCount:
        take_count(reading, *index, opening, scalar);
        break;
    }
  }

  // A non-negative integer that fits in 64 bits. Fractions, exponents and integers beyond 64
  // bits all arrive as floating point.
  static void take_count(StructReading& reading, std::size_t index, Opening opening,
                         const json& scalar) {
    if (opening == Opening::kNone && scalar.is_number_unsigned()) {
      reading.set_number(index, scalar.get<std::uint64_t>());
    } else if (opening == Opening::kNone && scalar.is_number_integer()) {
      const auto number = scalar.get<std::int64_t>();
      if (number >= 0) {
        reading.set_number(index, static_cast<std::uint64_t>(number));
      } else {
        reading.fail(index, "invalid value: " + describe_json_value(scalar) + ", expected u64" +
                                location(reading.field_path(index)));
      }
    } else {
      reading.fail(index,
                   invalid_type(describe(opening, scalar), "u64", reading.field_path(index)));
    }
  }

  void take_session(Opening opening, const json& scalar) {
    // After the first unreadable session the others cannot change the outcome.
    if (sessions_fault_) {
      pass_over(opening);
      return;
    }
    const std::size_t position = next_session_++;
    if (opening == Opening::kNone) {
      sessions_fault_ = invalid_type(describe(opening, scalar), kSessionShape.name,
                                     child(sessions_path_, std::to_string(position)));
      return;
    }
    session_.emplace(kSessionShape, opening == Opening::kArray, &sessions_path_, position);
    level_ = Level::kSession;
  }

  void finish_session() {
    if (auto fault = session_->fault()) {
      sessions_fault_ = std::move(fault);
    } else {
      data_.sessions.push_back(TimeSession{session_->number(kStartTime),
                                           session_->optional_number(kEndTime),
                                           session_->number(kDuration)});
    }
    session_.reset();
    level_ = Level::kSessions;
  }

  void finish_record() {
    if (auto fault = record_->fault()) {
      fault_ = std::move(fault);
    } else {
      data_.device_id = record_->take_text();
      data_.last_sync = record_->number(kLastSync);
      data_.total_unsync_time = record_->number(kTotalUnsyncTime);
    }
    record_.reset();
    level_ = Level::kEnd;
  }

  Level level_ = Level::kRoot;
  std::size_t skip_depth_ = 0;  // open containers of a value being passed over
  std::optional<StructReading> record_;
  std::optional<StructReading> session_;
  JsonPath sessions_path_;
  std::size_t next_session_ = 0;
  std::optional<std::string> sessions_fault_;  // the first unreadable session
  LocalTimeData data_;
  std::optional<std::string> fault_;
  std::string syntax_error_;
};

}  // namespace

Result<LocalTimeData> local_time_data_from_document(const JsonDocument& document) {
  TimeDataReader reader;
  const bool completed = replay_json_document(document, reader);
  return std::move(reader).finish(completed);
}

Result<LocalTimeData> local_time_data_from_text(std::string_view text) {
  if (std::optional<std::string> fault = raw_nul_fault(text)) {
    return failure(*std::move(fault));
  }
  TimeDataReader reader;
  // No session takes fewer bytes of text than "[0,0,0],", so the list never has to move as it
  // grows; the pages it does not fill are never touched.
  reader.reserve_sessions(text.size() / 8);
  const bool completed =
      json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true);
  return std::move(reader).finish(completed);
}

}  // namespace korvel
