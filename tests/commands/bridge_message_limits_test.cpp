/*
 * Checks the limits on what the page may send: at most 512 levels of nesting and at most 8 MiB of
 * text. Small builders make calls and emits of a wanted depth or size, and tables compare the
 * exact error text on both sides of each limit. The last test takes the nesting scan on its own,
 * with a limit of 4.
 */
#include "commands/bridge_message_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_nesting.h"
#include "support/expect_failure.h"

namespace korvel {
namespace {

// Builds balanced brackets, so the text is valid JSON at any depth above zero and depth is its one
// unusual trait. At 200000 levels, a check that recursed per level could run out of stack.
std::string nested_array(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The text is inserted as it is, so it must be valid JSON. The two objects around it do not count
// towards the limit, since 512 levels inside `timeData` are accepted.
std::string save_call(const std::string& time_data) {
  return R"({"id":7,"cmd":"save_local_time_data","args":{"timeData":)" + time_data +
         R"(},"options":{}})";
}

std::string emit(const std::string& payload) {
  return R"({"event":"user-activity","payload":)" + payload + "}";
}

// A call padded with a long string argument to exactly `size` bytes.
std::string call_of_size(std::size_t size) {
  // The frame takes 45 + 3 = 48 bytes, so a call of 8388608 bytes holds 8388560 times `x`. A size
  // below 48 would wrap around in the unsigned subtraction.
  const std::string head = R"({"cmd":"validate_device","args":{"deviceId":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(BridgeMessageLimitsTest, CommandCallsAreJudgedByArgumentDepthAndCallSize) {
  const std::string deep_error =
      "invalid args `timeData` for command `save_local_time_data`: nesting deeper than 512";
  const struct {
    const char* name;
    std::string call;
    std::string expected_error;  // empty: accepted
  } cases[] = {
      {"depth 511", save_call(nested_array(511)), ""},
      {"depth 512", save_call(nested_array(512)), ""},
      {"depth 513", save_call(nested_array(513)), deep_error},
      {"depth 200000", save_call(nested_array(200000)), deep_error},
      {"objects 513 deep", save_call([] {
         // Opens 513 objects around the number 1, to show that objects count as levels just as
         // arrays do.
         std::string text;
         for (int i = 0; i < 513; ++i)
           text += R"({"k":)";
         return text + "1" + std::string(513, '}');
       }()),
       deep_error},
      {"brackets inside strings do not count",
       save_call(R"({"note":")" + std::string(100000, '[') + R"(\"[["})"), ""},
      {"deep options, no argument to name",
       R"({"cmd":"get_device_info","args":{},"options":)" + nested_array(600) + "}",
       "invalid args for command `get_device_info`: nesting deeper than 512"},
      {"no command name", R"({"args":)" + nested_array(600) + "}",
       "malformed command call: nesting deeper than 512"},
      {"8 MiB - 1", call_of_size(kMaxBridgeMessageBytes - 1), ""},
      {"8 MiB", call_of_size(kMaxBridgeMessageBytes), ""},
      {"8 MiB + 1", call_of_size(kMaxBridgeMessageBytes + 1),
       "invalid args for command `validate_device`: the call is larger than 8 MiB (8388608 "
       "bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = check_command_call_limits(c.call);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FAILURE(status, c.expected_error);
    }
  }
}

// As with calls, the object around the payload is not counted: 512 levels pass. The oversized
// payload is a string of 8 MiB plus its two quotes.
TEST(BridgeMessageLimitsTest, EmitsAreJudgedByPayloadDepthAndSize) {
  const std::string deep_error =
      "Dropped the page event `user-activity`: its payload is nesting deeper than 512";
  const struct {
    const char* name;
    std::string emit_json;
    std::string expected_error;
  } cases[] = {
      {"depth 512", emit(nested_array(512)), ""},
      {"depth 513", emit(nested_array(513)), deep_error},
      {"depth 200000", emit(nested_array(200000)), deep_error},
      {"larger than 8 MiB", emit('"' + std::string(kMaxBridgeMessageBytes, 'x') + '"'),
       "Dropped the page event `user-activity`: its payload is larger than 8 MiB (8388608 "
       "bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = check_event_emit_limits(c.emit_json);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FAILURE(status, c.expected_error);
    }
  }
}

// The `args` object and the four arrays in `deep` make five levels, one past the limit. Array
// levels add no key to the path, and `x`, already closed, has left it.
TEST(JsonNestingTest, NamesThePathToTheFirstContainerPastTheLimit) {
  const JsonNestingScan scan =
      scan_json_nesting(R"({"a":1,"args":{"x":[],"deep":[[[["y"]]]]},"cmd":"c"})", 4);
  EXPECT_TRUE(scan.too_deep);
  EXPECT_EQ(scan.key_path, (std::vector<std::string>{"args", "deep"}));

  // The escaped quote must not end the string early, and the value comes back with its backslash
  // still in place. `k` sits inside `args`, so it is not a top-level string.
  const JsonNestingScan shallow = scan_json_nesting(R"({"cmd":"c\"d","args":{"k":"v"}})", 4);
  EXPECT_FALSE(shallow.too_deep);
  EXPECT_EQ(shallow.top_level_strings.at("cmd"), "c\\\"d");
  EXPECT_EQ(shallow.top_level_strings.count("k"), 0u);
}

}  // namespace
}  // namespace korvel
