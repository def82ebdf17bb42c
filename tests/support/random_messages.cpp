/*
 * Writes command calls as JSON text piece by piece instead of dumping a JSON tree, because a tree
 * could not hold repeated keys or numbers beyond a double. Each call starts in next(), which picks
 * a name and then a shape for the arguments; the functions for values, objects and arrays call one
 * another with a shrinking depth until just scalars are left. The choices all come from one
 * generator, so within one build the same seed, names and order of calls give the same texts.
 */
#include "support/random_messages.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/bridge_message_limits.h"

namespace korvel::testing {
namespace {

// The keys the commands and the built-in facilities read, and the record's own.
constexpr std::string_view kKnownKeys[] = {
    "timeData", "deviceId",  "userToken",         "drupalUrl",  "event",    "target",
    "label",    "payload",   "handler",           "eventId",    "x",        "y",
    "paths",    "path",      "directory",         "ext",        "rid",      "device_id",
    "sessions", "last_sync", "total_unsync_time", "start_time", "end_time", "duration",
};

// Numbers as text: every kind the readers must tell apart.
constexpr std::string_view kNumbers[] = {
    "0",
    "1",
    "-1",
    "5.0",
    "2.5",
    "1e3",
    "-0",
    "1E-7",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "18446744073709551615",
    "18446744073709551616",
    "123456789012345678901234567890",
    "1e308",
    "1e400",
    "-1e400",
};

constexpr std::string_view kTexts[] = {
    "",
    "main",
    "elsewhere",
    "appData",
    "appConfig",
    "home",
    "/",
    "../..",
    "a/b/../c",
    "x.txt",
    ".txt",
    "\\u0000",
    "a\\u0000b",
    "\\ud800",
    "\\udc00x",
    "\\u00e9\\u4e2d",
    "\\\"",
    "\\\\",
    "plugin:window|title",
    "navigation-changed",
    "user-activity",
};

}  // namespace

RandomMessages::RandomMessages(std::uint64_t seed, std::vector<std::string> names)
    : random_(seed), names_(std::move(names)) {}

std::uint64_t RandomMessages::seed_from_environment() {
  // A variable that is set but empty counts as unset. Text that does not begin with a number gives
  // seed 0.
  if (const char* given = std::getenv("KORVEL_RANDOM_SEED"); given != nullptr && *given != '\0') {
    return std::strtoull(given, nullptr, 10);
  }
  // One draw supplies 32 bits, so the first is moved into the upper half of the seed by
  // multiplying it by 2^32 and the second fills the lower half.
  return std::random_device{}() * 4294967296ull + std::random_device{}();
}

bool RandomMessages::chance(double probability) {
  return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
}

// Both ends of the distribution are included, hence the minus one: below(6) gives 0 to 5. The
// bound must be at least 1, since 0 - 1 wraps to the largest size_t; an empty names_ would break
// this in next().
std::size_t RandomMessages::below(std::size_t bound) {
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
}

std::string RandomMessages::next(std::uint64_t number) {
  std::string name;
  if (chance(0.03)) {
    // A name nobody knows, or a known one in another case.
    name = chance(0.5) ? "plugin:" + key() + "|" + key() : "Get_Device_Info";
  } else {
    name = names_[below(names_.size())];
  }
  std::string arguments;
  // A single draw is held against rising limits, so the shares are the gaps between them: 2% deep
  // nesting, 18% near-records, 70% objects and 10% values of any kind.
  const double shape = std::uniform_real_distribution<double>(0, 1)(random_);
  if (shape < 0.02) {
    // As deep as the limit lets an argument be, or one level more.
    const std::size_t depth = kMaxBridgeNesting - 2 + below(4);
    arguments = R"({"timeData":)" + nested(depth) + "}";
  } else if (shape < 0.2) {
    arguments = R"({"timeData":)" + near_record(3) + "}";
  } else if (shape < 0.9) {
    arguments = object(4);
  } else {
    arguments = value(4);
  }
  // The name is dumped through the JSON library to be quoted and escaped, while the arguments are
  // JSON text already and go in as they are.
  return R"({"id":"r)" + std::to_string(number) + R"(","cmd":)" + nlohmann::json(name).dump() +
         R"(,"args":)" + arguments + "}";
}

std::string RandomMessages::nested(std::size_t depth) {
  // Drawn once for all levels, so that the closing signs match the opening ones: depth 2 gives
  // [[1]] or {"a":{"a":1}}.
  const bool objects = chance(0.5);
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) {
    text += objects ? R"({"a":)" : "[";
  }
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) {
    text += objects ? "}" : "]";
  }
  return text;
}

std::string RandomMessages::value(int depth_left) {
  // With no depth left the draw stays below 6, which leaves just the scalars and ends the
  // recursion. Numbers and texts own two cases each and so come up twice as often as null.
  const std::size_t kind = below(depth_left > 0 ? 8 : 6);
  switch (kind) {
    case 0:
      return "null";
    case 1:
      return chance(0.5) ? "true" : "false";
    case 2:
    case 3:
      return number();
    case 4:
    case 5:
      return text();
    case 6:
      return array(depth_left - 1);
    default:
      return object(depth_left - 1);
  }
}

std::string RandomMessages::object(int depth_left) {
  std::string text = "{";
  const std::size_t members = below(6);
  std::string last_key;
  for (std::size_t i = 0; i < members; ++i) {
    // Now and then the key before it once more.
    const std::string name = !last_key.empty() && chance(0.1) ? last_key : key();
    // The depth is passed on unchanged because value() takes one off when it opens a container.
    // object(4) can thus reach five levels, itself included.
    text += (i > 0 ? "," : "") + nlohmann::json(name).dump() + ":" + value(depth_left);
    last_key = name;
  }
  return text + "}";
}

std::string RandomMessages::array(int depth_left) {
  std::string text = "[";
  const std::size_t elements = below(6);
  for (std::size_t i = 0; i < elements; ++i) {
    text += (i > 0 ? "," : "") + value(depth_left);
  }
  return text + "]";
}

std::string RandomMessages::text() {
  if (chance(0.0005)) {
    // A large text, well within the size limit.
    return "\"" + std::string(64 * 1024 + below(1024 * 1024), 'p') + "\"";
  }
  if (chance(0.6)) {
    return "\"" + std::string(kTexts[below(std::size(kTexts))]) + "\"";
  }
  std::string text = "\"";
  const std::size_t length = below(24);
  for (std::size_t i = 0; i < length; ++i) {
    // Covers printable ASCII, 32 to 126. Quote and backslash are the two characters in that range
    // that JSON does not accept bare.
    const auto letter = static_cast<char>(' ' + below(95));
    if (letter == '"' || letter == '\\') {
      text += '\\';
    }
    text += letter;
  }
  return text + "\"";
}

std::string RandomMessages::number() {
  if (chance(0.5)) {
    return std::string(kNumbers[below(std::size(kNumbers))]);
  }
  // Raw 64-bit draws would nearly all be huge; the random shift spreads them over all magnitudes.
  // The sign survives it, so a shift by 63 leaves 0 or -1.
  return std::to_string(static_cast<std::int64_t>(random_()) >> below(64));
}

std::string RandomMessages::key() {
  if (chance(0.7)) {
    return std::string(kKnownKeys[below(std::size(kKnownKeys))]);
  }
  std::string name;
  // At least one letter, because object() takes an empty last_key to mean that no key has been
  // written yet.
  const std::size_t length = 1 + below(8);
  for (std::size_t i = 0; i < length; ++i) {
    name += static_cast<char>('a' + below(26));
  }
  return name;
}

std::string RandomMessages::count() {
  // One in five is a value of any kind, at most a container of scalars, to put a wrong type where
  // a number belongs.
  return chance(0.8) ? std::to_string(below(2000000000)) : value(1);
}

std::string RandomMessages::near_session(int depth_left) {
  if (chance(0.1)) {
    return value(depth_left);
  }
  if (chance(0.2)) {
    // The fields by position, in the order of the object form below, at times with one element too
    // many.
    return "[" + count() + "," + (chance(0.5) ? "null" : count()) + "," + count() +
           (chance(0.2) ? ",0" : "") + "]";
  }
  std::string text = R"({"start_time":)" + count();
  if (chance(0.7)) {
    text += R"(,"end_time":)" + (chance(0.3) ? std::string("null") : count());
  }
  if (chance(0.9)) {
    text += R"(,"duration":)" + count();
  }
  if (chance(0.1)) {
    text += "," + nlohmann::json(key()).dump() + ":" + value(depth_left);
  }
  return text + "}";
}

std::string RandomMessages::near_record(int depth_left) {
  if (chance(0.05)) {
    return value(depth_left);
  }
  std::string sessions = "[";
  const std::size_t session_count = below(5);
  // Built before the form is chosen, since both the array and the object form use it.
  for (std::size_t i = 0; i < session_count; ++i) {
    sessions += (i > 0 ? "," : "") + near_session(depth_left - 1);
  }
  sessions += "]";
  if (chance(0.15)) {
    return "[" + text() + "," + sessions + "," + count() + "," + count() +
           (chance(0.2) ? ",0" : "") + "]";
  }
  std::string record = R"({"device_id":)" + (chance(0.9) ? text() : value(1));
  if (chance(0.95)) {
    record += R"(,"sessions":)" + (chance(0.95) ? sessions : value(1));
  }
  if (chance(0.95)) {
    record += R"(,"last_sync":)" + count();
  }
  if (chance(0.95)) {
    record += R"(,"total_unsync_time":)" + count();
  }
  if (chance(0.05)) {
    // The same key a second time with another value, which a reader has to settle one way or the
    // other.
    record += R"(,"device_id":"again")";
  }
  if (chance(0.2)) {
    record += "," + nlohmann::json(key()).dump() + ":" + value(depth_left);
  }
  return record + "}";
}

}  // namespace korvel::testing
