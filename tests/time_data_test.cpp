/*
 * Checks how a time record is read from JSON text and written back out. Reading is driven by
 * tables of input: accepted texts are compared with a whole expected record, rejected ones with a
 * part of the error message. Writing is compared character by character in two layouts, an
 * indented one for the file and a compact one for the bridge. The last test joins both directions
 * by reading each written layout back into an equal record. The tests share nothing but the sample
 * record, which is built anew at each call.
 */
#include "time_data.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// One closed session and one still open, so both forms of end_time get written. The numbers agree
// with each other: 160 - 100 = 60 for the closed session, and 60 + 5 = 65 for the total.
LocalTimeData sample_record() {
  return LocalTimeData{"dev-1", {{100, 160, 60}, {200, std::nullopt, 5}}, 50, 65};
}

// A record may come as an object, matched by key, or as an array, matched by position. In the
// array form an open session still needs its null, as in [1,null,2], because the duration is found
// by its place. The largest last_sync here is 2^64 - 1, which a detour through a signed or
// floating type would not preserve.
TEST(TimeDataReadTest, AcceptedForms) {
  struct Case {
    const char* name;
    const char* text;
    LocalTimeData expected;
  } cases[] = {
      {"object",
       R"({"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2})",
       {"d", {}, 1, 2}},
      {"keys in any order, unknown keys ignored",
       R"({"extra":{"x":[1.5,-2]},"total_unsync_time":2,"last_sync":1,"sessions":[],"device_id":"d"})",
       {"d", {}, 1, 2}},
      {"end_time absent or null",
       R"({"device_id":"d","sessions":[{"start_time":1,"duration":2},{"start_time":3,"end_time":null,"duration":4},{"start_time":5,"end_time":6,"duration":1}],"last_sync":0,"total_unsync_time":7})",
       {"d", {{1, std::nullopt, 2}, {3, std::nullopt, 4}, {5, 6, 1}}, 0, 7}},
      {"64-bit limits",
       R"({"device_id":"","sessions":[],"last_sync":18446744073709551615,"total_unsync_time":0})",
       {"", {}, 18446744073709551615ull, 0}},
      {"array forms",
       R"(["d",[[1,null,2],[3,4,1]],0,0])",
       {"d", {{1, std::nullopt, 2}, {3, 4, 1}}, 0, 0}},
      {"surrounding whitespace",
       " \n\t{\"device_id\":\"d\",\"sessions\":[],\"last_sync\":1,\"total_unsync_time\":2}\r\n ",
       {"d", {}, 1, 2}},
      {"minus zero is zero",
       R"({"device_id":"d","sessions":[],"last_sync":-0,"total_unsync_time":0})",
       {"d", {}, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = local_time_data_from_text(c.text);
    // Must stop the test on failure, since the next line dereferences the result. The error text
    // is fetched only when the assertion fails.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

// The wording tells number faults apart: -1 is an integer with an invalid value, while 5.0, 1e3
// and 2^64 (18446744073709551616, one past the limit) count as floating point, even where the
// value is whole. A path follows the form of the input: sessions[0].duration for objects, but
// [1][0][2] for arrays, meaning second element of the record, first session, third element.
TEST(TimeDataReadTest, RejectedInputsNameTheFault) {
  struct Case {
    const char* text;
    // Matched anywhere in the message, so a row can leave out the path or the parser's own
    // wording. The column in the row ending in " x" is exact: the record takes 67 bytes, the space
    // is column 68 and the x is column 69.
    const char* error_part;
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {"   ", "parse error"},
      {R"({"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2} x)",
       "parse error at line 1, column 69"},
      {R"({"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2}{})", "parse error"},
      {R"({"device_id":"d","sessions":[],"last_sync":1})", "missing field `total_unsync_time`"},
      {R"({"device_id":"d","sessions":[{"duration":1}],"last_sync":1,"total_unsync_time":2})",
       "missing field `start_time` at sessions[0]"},
      {R"({"device_id":"d","device_id":"e","sessions":[],"last_sync":1,"total_unsync_time":2})",
       "duplicate field `device_id`"},
      {R"({"device_id":"d","sessions":[{"start_time":1,"duration":1,"duration":2}],"last_sync":1,"total_unsync_time":2})",
       "duplicate field `duration` at sessions[0]"},
      {R"({"device_id":"d","sessions":[{"start_time":1,"duration":2.5}],"last_sync":1,"total_unsync_time":2})",
       "invalid type: floating point `2.5`, expected u64 at sessions[0].duration"},
      {R"({"device_id":"d","sessions":[],"last_sync":-1,"total_unsync_time":2})",
       "invalid value: integer `-1`, expected u64 at last_sync"},
      {R"({"device_id":"d","sessions":[],"last_sync":5.0,"total_unsync_time":2})",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"device_id":"d","sessions":[],"last_sync":1e3,"total_unsync_time":2})",
       "invalid type: floating point"},
      {R"({"device_id":"d","sessions":[],"last_sync":18446744073709551616,"total_unsync_time":2})",
       "invalid type: floating point"},
      {R"({"device_id":7,"sessions":[],"last_sync":1,"total_unsync_time":2})",
       "invalid type: integer `7`, expected a string at device_id"},
      {R"({"device_id":"d","sessions":{},"last_sync":1,"total_unsync_time":2})",
       "invalid type: map, expected a sequence at sessions"},
      {R"({"device_id":"d","sessions":[],"last_sync":"1","total_unsync_time":2})",
       "invalid type: string \"1\", expected u64"},
      {R"({"device_id":"d","sessions":[],"last_sync":true,"total_unsync_time":2})",
       "invalid type: boolean `true`, expected u64"},
      {R"("text")", "invalid type: string \"text\", expected struct LocalTimeData"},
      {R"(null)", "invalid type: null, expected struct LocalTimeData"},
      {R"(["d",[],0,0,0])", "invalid length 5, expected struct LocalTimeData with 4 elements"},
      {R"(["d",[],0])", "invalid length 3, expected struct LocalTimeData with 4 elements"},
      {R"(["d",[[1,2]],0,0])", "invalid length 2, expected struct TimeSession with 3 elements"},
      {R"(["d",[[1,2,3,4]],0,0])", "invalid length 4, expected struct TimeSession with 3 elements"},
      {R"(["d",[7],0,0])", "invalid type: integer `7`, expected struct TimeSession at [1][0]"},
      {R"(["d",[[1,null,-2]],0,0])", "invalid value: integer `-2`, expected u64 at [1][0][2]"},
      {"{\"device_id\":\"\xff\",\"sessions\":[],\"last_sync\":1,\"total_unsync_time\":2}",
       "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = local_time_data_from_text(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
}

// A repeated key is an error only among the fields that are read. Here "a" occurs twice below the
// unknown key "extra", whose content does not matter, so the record is still accepted.
TEST(TimeDataReadTest, DuplicatesInsideAnIgnoredKeyAreIgnored) {
  auto result = local_time_data_from_text(
      R"({"extra":{"a":1,"a":2},"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2})");
  ASSERT_TRUE(result.ok()) << result.error();
}

// The expected text fixes the layout exactly: two spaces per level, a space after each colon, and
// no newline after the last brace. An open session keeps its end_time key with null instead of
// dropping it, although the reader would accept both.
TEST(TimeDataWriteTest, FileFormIsPrettyWithNullEndTimeAndNoFinalNewline) {
  auto text = local_time_data_to_file_text(sample_record());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"device_id\": \"dev-1\",\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"start_time\": 100,\n"
            "      \"end_time\": 160,\n"
            "      \"duration\": 60\n"
            "    },\n"
            "    {\n"
            "      \"start_time\": 200,\n"
            "      \"end_time\": null,\n"
            "      \"duration\": 5\n"
            "    }\n"
            "  ],\n"
            "  \"last_sync\": 50,\n"
            "  \"total_unsync_time\": 65\n"
            "}");
}

// Quote, backslash and newline come out escaped, while the two UTF-8 bytes c3 a9 pass through
// unchanged. An empty list stays on one line as [], and the largest 64-bit total is printed in
// full digits. Reading the text back shows that the escapes undo themselves.
TEST(TimeDataWriteTest, EmptySessionsAndEscapes) {
  LocalTimeData record{"a\"b\\c\n\xc3\xa9", {}, 0, 18446744073709551615ull};
  auto text = local_time_data_to_file_text(record);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"device_id\": \"a\\\"b\\\\c\\n\xc3\xa9\",\n"
            "  \"sessions\": [],\n"
            "  \"last_sync\": 0,\n"
            "  \"total_unsync_time\": 18446744073709551615\n"
            "}");
  auto back = local_time_data_from_text(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, record);
}

// Comparing the dumped string also pins the key order. Alphabetical keys would put last_sync
// before sessions, and duration before start_time.
TEST(TimeDataWriteTest, BridgeFormIsCompactInDeclarationOrder) {
  EXPECT_EQ(
      local_time_data_to_ordered_json(sample_record()).dump(),
      R"({"device_id":"dev-1","sessions":[{"start_time":100,"end_time":160,"duration":60},)"
      R"({"start_time":200,"end_time":null,"duration":5}],"last_sync":50,"total_unsync_time":65})");
}

TEST(TimeDataWriteTest, RoundTripsThroughBothForms) {
  auto file_text = local_time_data_to_file_text(sample_record());
  ASSERT_TRUE(file_text.ok());
  // The braced list holds its own copies of both strings and lives until the loop ends, so the
  // reference stays valid though dump() returns a temporary.
  for (const std::string& text :
       {*file_text, local_time_data_to_ordered_json(sample_record()).dump()}) {
    auto back = local_time_data_from_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample_record());
  }
}

}  // namespace
}  // namespace korvel
