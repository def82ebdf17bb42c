/*
 * Checks how a LocalTimeData record is read from JSON and written back to it. Reading tests walk
 * tables of inputs, each paired with the record or the fault it must produce, and many of them go
 * through read_both_ways, which reads the text directly and through a parsed JsonDocument and
 * requires the same outcome. Writing tests compare whole strings for the indented file form and
 * the compact bridge form, then read the output back. Session pieces are covered last: they are
 * read from the document by a second call, made once the record itself has been read. The tests
 * share helpers and constants but no mutable state, so their order does not matter.
 */
#include "time_record/time_data.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_document.h"
#include "base/utf8.h"
#include "support/expect_failure.h"

namespace korvel {
namespace {

// One closed and one open session, so both forms of end_time pass through every writer that uses
// it. The total agrees with the sessions: 60 + 5 = 65. The writing tests spell these values out in
// their expected strings, so a change here must be repeated there.
LocalTimeData sample_record() {
  return LocalTimeData{"dev-1", {{100, 160, 60}, {200, std::nullopt, 5}}, 50, 65};
}

// Whole records are compared, so a field read into the wrong place fails even when the text loads.
// A session's missing end_time and an explicit null must both give an open session. The largest
// last_sync is 2^64 - 1, which a reader going through a signed or floating number would lose. The
// array forms take their values by position: [1,null,2] is start 1, no end, duration 2.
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
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

// Positions follow the form of the input: object members are named, as in sessions[0].duration,
// while array forms are indexed, so [1][0][2] is the sessions element, its first entry, that
// entry's duration. Numbers must be written as integers: 5.0 and 1e3 are refused although their
// values are whole, and 18446744073709551616, one past the 64-bit limit, arrives as floating point
// and is refused as such. In the trailing text case the record takes 67 columns and a space the
// 68th, so the stray x is reported at column 69.
TEST(TimeDataReadTest, RejectedInputsNameTheFault) {
  struct Case {
    const char* text;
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
    // Looks for a part of the message, so a case can leave out the position or the parser's own
    // wording around it.
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
}

// The counterpart of the duplicate field faults above: a key repeated inside a value that the
// record does not use must not stop it from loading.
TEST(TimeDataReadTest, DuplicatesInsideAnIgnoredKeyAreIgnored) {
  auto result = local_time_data_from_text(
      R"({"extra":{"a":1,"a":2},"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2})");
  ASSERT_TRUE(result.ok()) << result.error();
}

// Reads `text` both ways the program does: as the stored file, and as a command's argument
// parsed first. The two must agree on the record or on the fault.
Result<LocalTimeData> read_both_ways(const std::string& text) {
  Result<LocalTimeData> from_text = local_time_data_from_text(text);
  Result<JsonDocument> document = parse_json_document(text);
  // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning void.
  // The check below keeps value() from being called on a failed parse. Texts passed in must
  // therefore be valid JSON, even those whose record is meant to be refused.
  EXPECT_TRUE(document.ok()) << document.error();
  if (document.ok()) {
    Result<LocalTimeData> from_document = local_time_data_from_document(document.value());
    // If one reader succeeds and the other fails, this line reports it and neither branch below
    // runs, as there is no common value or error to compare.
    EXPECT_EQ(from_document.ok(), from_text.ok());
    if (from_document.ok() && from_text.ok()) {
      EXPECT_EQ(from_document.value(), from_text.value());
    } else if (!from_document.ok() && !from_text.ok()) {
      EXPECT_EQ(from_document.error(), from_text.error());
    }
  }
  // The caller compares this result with its expected record or fault; the comparisons above
  // extend that check to the document reader.
  return from_text;
}

// Pins which fault is reported when there are several. Fields are checked in the record's order,
// not the text's: with total_unsync_time -1 written before device_id 7, the device_id fault is the
// one named. A repeated field outranks a wrong type, so sessions given first as a map and then as
// a list is a duplicate. Sessions are taken in turn: at sessions[1] the missing start_time is
// named before the negative duration, and the short [1] after it is not reached.
TEST(TimeDataReadTest, ArgumentDocumentsFollowTheSameRulesAsText) {
  const struct {
    const char* text;
    const char* fault;  // nullptr: the record loads
  } cases[] = {
      {R"({"device_id":"d","sessions":[{"start_time":1,"duration":2}],"last_sync":1,"total_unsync_time":2})",
       nullptr},
      {R"({"zz":1,"aa":[{"x":1,"x":2}],"total_unsync_time":2,"last_sync":1,"sessions":[],"device_id":"d"})",
       nullptr},
      {R"(["d",[[1,null,2],{"duration":3,"start_time":4}],0,0])", nullptr},
      // Several faults at once: the one the reading rules name first wins, whatever the order
      // in which the members arrive.
      {R"({"total_unsync_time":-1,"device_id":7,"sessions":[]})",
       "invalid type: integer `7`, expected a string at device_id"},
      {R"({"zz":0,"sessions":[{"start_time":1.5}],"last_sync":1,"total_unsync_time":2,"device_id":"d"})",
       "invalid type: floating point `1.5`, expected u64 at sessions[0].start_time"},
      // A repeated key matters only where it is a field: the others are ignored either way.
      {R"({"x":1,"x":2,"device_id":"d","sessions":[{"start_time":1,"duration":2,"y":0,"y":1}],"last_sync":1,"total_unsync_time":2})",
       nullptr},
      {R"({"b":1,"b":2,"device_id":5,"a":1,"a":2})",
       "invalid type: integer `5`, expected a string at device_id"},
      {R"({"b":1,"b":2,"device_id":"d","device_id":"e","a":1,"a":2})",
       "duplicate field `device_id`"},
      {R"({"sessions":{},"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2})",
       "duplicate field `sessions`"},
      {R"({"device_id":"d","sessions":[{"start_time":1,"duration":1},{"duration":-2,"x":0,"x":1},[1]],"last_sync":1,"total_unsync_time":2})",
       "missing field `start_time` at sessions[1]"},
      {R"(["d",[[1,2]],0,0,{"device_id":1}])",
       "invalid length 5, expected struct LocalTimeData with 4 elements"},
      {R"({"device_id":"d","sessions":[7,{"duration":"x"}],"last_sync":1,"total_unsync_time":2})",
       "invalid type: integer `7`, expected struct TimeSession at sessions[0]"},
      {R"(true)", "invalid type: boolean `true`, expected struct LocalTimeData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<LocalTimeData> result = read_both_ways(c.text);
    if (c.fault == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error();
    } else {
      EXPECT_FAILURE(result, c.fault);
    }
  }
}

// The members of a small valid record without the outer braces, so a case can put its own keys in
// front and close the object itself. Its values must stay in step with the {"d", {}, 1, 2}
// expected by the test on hostile records.
constexpr char kRestOfRecord[] =
    R"("device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":2)";

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  // Reserves the final size at once, because callers build texts of up to about a megabyte. Zero
  // times gives an empty string.
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// Records around a megabyte built to exhaust a reader that builds, or compares, everything it
// meets. Every one either loads or fails with a reading-rule fault.
TEST(TimeDataReadTest, HostileRecordsLoadOrFailWithTheirFault) {
  // A std::string copy, because rest + "}" would not compile with a character array on the left.
  const std::string rest = kRestOfRecord;
  std::string many_unknown_keys = "{";
  // The remainder makes each of the 25000 names appear twice, 25000 members apart, so a search
  // among neighbouring keys would not notice the repeats. Every member ends in a comma, which
  // joins it to the rest of the record.
  for (int i = 0; i < 50000; ++i) {
    many_unknown_keys += "\"u" + std::to_string(i % 25000) + "\":0,";
  }
  many_unknown_keys += rest + "}";
  std::string many_sessions_one_repeated = R"({"device_id":"d","sessions":[)";
  // These valid entries take indexes 0 to 19999, so the one appended after the loop, with its
  // duration repeated, is the fault expected at sessions[20000].
  for (int i = 0; i < 20000; ++i) {
    many_sessions_one_repeated += R"({"start_time":1,"duration":2},)";
  }
  many_sessions_one_repeated +=
      R"({"start_time":1,"duration":2,"duration":3}],"last_sync":1,"total_unsync_time":2})";

  // The cases strain different costs: nesting as deep as 300000 levels could exhaust the call
  // stack of a reader that recurses once per level, and wide objects punish comparing every key
  // with every other. Most hide the load under an ignored key, where it must not affect the
  // result. In the case with nesting in place of a duration, the value is refused as a sequence
  // whatever it holds.
  const struct {
    const char* name;
    std::string text;
    const char* fault;  // nullptr: loads as {"d", {}, 1, 2}
  } cases[] = {
      {"keys repeated at every level of a deep ignored object",
       R"({"extra":)" + repeat(R"({"a":0,"a":)", 40000) + "0" + repeat("}", 40000) + "," + rest +
           "}",
       nullptr},
      {"one key repeated throughout an ignored object",
       R"({"extra":{)" + repeat(R"("k":0,)", 150000) + R"("k":0},)" + rest + "}", nullptr},
      {"huge ignored array", R"({"extra":[)" + repeat("0,", 400000) + "0]," + rest + "}", nullptr},
      {"deeply nested ignored arrays",
       R"({"extra":)" + repeat("[", 300000) + repeat("]", 300000) + "," + rest + "}", nullptr},
      {"long ignored text", R"({"extra":")" + std::string(1000000, 'a') + "\"," + rest + "}",
       nullptr},
      {"many keys the record does not have, each twice", many_unknown_keys, nullptr},
      {"deep nesting where a number belongs",
       R"({"device_id":"d","sessions":[{"start_time":1,"duration":)" + repeat("[", 100000) +
           repeat("]", 100000) + R"(}],"last_sync":1,"total_unsync_time":2})",
       "invalid type: sequence, expected u64 at sessions[0].duration"},
      {"a repeated key in the last of many sessions", many_sessions_one_repeated,
       "duplicate field `duration` at sessions[20000]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<LocalTimeData> result = read_both_ways(c.text);
    if (c.fault == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error();
      // The extra parentheses keep the preprocessor from splitting the braced list at its commas
      // into more macro arguments.
      EXPECT_EQ(result.value(), (LocalTimeData{"d", {}, 1, 2}));
    } else {
      EXPECT_FAILURE(result, c.fault);
    }
  }
}

// A fault quotes what it found; a token of megabytes must not make a message of megabytes.
TEST(TimeDataReadTest, FaultTextsStayShortWhateverTheyQuote) {
  const std::string rest = kRestOfRecord;
  // The overflowing number sits under an ignored key and still fails: ignored values are not
  // exempt from the parser's number range. For the unterminated text, the opening {"extra":" takes
  // 10 columns and the letters a million, so the end of input is met at column 1000011.
  const struct {
    const char* name;
    std::string text;
    const char* fault_start;
  } cases[] = {
      {"a number of a million digits",
       R"({"extra":)" + std::string(1000000, '1') + "," + rest + "}",
       "number overflow parsing '111"},
      {"an unterminated text of a million bytes", R"({"extra":")" + std::string(1000000, 'a'),
       "parse error at line 1, column 1000011: syntax error while parsing value - invalid "
       "string: missing closing quote; last read: '\"aaa"},
      {"a million letters where a number belongs",
       R"({"device_id":"d","sessions":[],"total_unsync_time":0,"last_sync":")" +
           repeat("\u00e9", 500000) + "\"}",
       "invalid type: string \"\u00e9\u00e9\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<LocalTimeData> result = local_time_data_from_text(c.text);
    ASSERT_FAILURE_STARTS_WITH(result, c.fault_start);
    // The limit is in bytes and covers the whole message, not just the quoted token.
    EXPECT_LE(result.error().size(), 400u);
    EXPECT_TRUE(is_valid_utf8(result.error()));
  }
  // Picks the case of a million letters by its index, so the table's order matters here. Its start
  // was checked in the loop; this checks that shortening the quote keeps the closing quotation
  // mark, the expected type and the position.
  const Result<LocalTimeData> quoted = local_time_data_from_text(cases[2].text);
  ASSERT_FALSE(quoted.ok());
  EXPECT_TRUE(quoted.error().ends_with("...\", expected u64 at last_sync")) << quoted.error();
}

TEST(TimeDataReadTest, ManySessionsAreAllRead) {
  std::string text = R"({"device_id":"d","sessions":[)";
  for (int i = 0; i < 30000; ++i) {
    // The comma goes before every entry but the first, since JSON allows none after the last.
    text += i == 0 ? R"({"start_time":)" : R"(,{"start_time":)";
    text += std::to_string(i);
    text += R"(,"end_time":null,"duration":1})";
  }
  text += R"(],"last_sync":1,"total_unsync_time":30000})";
  Result<LocalTimeData> result = read_both_ways(text);
  ASSERT_TRUE(result.ok()) << result.error();
  // Must be fatal: back() on an empty vector is undefined. Together the count and the last start,
  // 29999, show that reading went on to the end.
  ASSERT_EQ(result->sessions.size(), 30000u);
  EXPECT_EQ(result->sessions.back(), (TimeSession{29999, std::nullopt, 1}));
}

// The full text is compared, so key order, the two-space indent and the missing final newline are
// all fixed. An open session writes its end_time as null rather than leaving the key out, although
// the reader accepts both.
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

// The quote, backslash and newline are escaped, while the two UTF-8 bytes of the accented letter
// are written as they are. An empty list stays on one line, and the largest 64-bit total keeps all
// its digits. Reading the text back confirms that the escapes are undone.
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

// Members must come out in the order start_time, end_time, duration, and likewise for the record.
// A plain nlohmann::json object would sort its keys and put duration first.
TEST(TimeDataWriteTest, BridgeFormIsCompactInDeclarationOrder) {
  EXPECT_EQ(
      local_time_data_to_ordered_json(sample_record()).dump(),
      R"({"device_id":"dev-1","sessions":[{"start_time":100,"end_time":160,"duration":60},)"
      R"({"start_time":200,"end_time":null,"duration":5}],"last_sync":50,"total_unsync_time":65})");
}

// One reader serves both forms, so the indented and the compact text must give back the same
// record.
TEST(TimeDataWriteTest, RoundTripsThroughBothForms) {
  auto file_text = local_time_data_to_file_text(sample_record());
  ASSERT_TRUE(file_text.ok());
  for (const std::string& text :
       {*file_text, local_time_data_to_ordered_json(sample_record()).dump()}) {
    auto back = local_time_data_from_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample_record());
  }
}

// The pieces that name an entry for the run travel in the bridge form only.
TEST(TimeDataPiecesTest, BridgeFormCarriesThemTheFileNever) {
  LocalTimeData record = sample_record();
  // The pieces add up to the entry's duration, 40 + 20 = 60. The open session is left without any,
  // which shows that an entry with no pieces gets no pieces key at all.
  record.sessions[0].pieces = {{"page-1", 40}, {"file-2", 20}};
  const std::string bridge = local_time_data_to_ordered_json(record).dump();
  EXPECT_EQ(
      bridge,
      R"({"device_id":"dev-1","sessions":[{"start_time":100,"end_time":160,"duration":60,)"
      R"("pieces":[["page-1",40],["file-2",20]]},)"
      R"({"start_time":200,"end_time":null,"duration":5}],"last_sync":50,"total_unsync_time":65})");
  auto file_text = local_time_data_to_file_text(record);
  ASSERT_TRUE(file_text.ok());
  // Compared with the text of the same record without pieces, so nothing of them may reach the
  // file.
  EXPECT_EQ(*file_text, *local_time_data_to_file_text(sample_record()));

  Result<JsonDocument> document = parse_json_document(bridge);
  ASSERT_TRUE(document.ok());
  auto read = local_time_data_from_document(*document);
  ASSERT_TRUE(read.ok()) << read.error();
  LocalTimeData back = *read;
  // Fills the pieces into the record just read. It needs the document that record came from, since
  // the pieces belong to sessions by their place in the list.
  ASSERT_TRUE(read_session_pieces(*document, back).ok());
  EXPECT_EQ(back, record);
  EXPECT_EQ(without_pieces(back), sample_record());
}

// The malformed values are a string in place of the list, a piece without seconds, a numeric id,
// negative seconds, fractional seconds and a piece with a third element.
TEST(TimeDataPiecesTest, APieceThatIsNotAnIdAndSecondsIsRefused) {
  for (const char* pieces : {R"("x")", R"([["a"]])", R"([[1, 2]])", R"([["a", -1]])",
                             R"([["a", 1.5]])", R"([["a", 1, 2]])"}) {
    SCOPED_TRACE(pieces);
    const std::string text =
        std::string(R"({"device_id":"d","sessions":[{"start_time":1,"end_time":null,)") +
        R"("duration":1,"pieces":)" + pieces + R"(}],"last_sync":0,"total_unsync_time":1})";
    Result<JsonDocument> document = parse_json_document(text);
    ASSERT_TRUE(document.ok());
    // The record is read before its pieces are judged: everything outside the pieces key is well
    // formed, so the refusal is expected from read_session_pieces and not from this call.
    LocalTimeData read = *local_time_data_from_document(*document);
    const Status status = read_session_pieces(*document, read);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("at sessions[0].pieces"), std::string::npos) << status.error();
  }
}

}  // namespace
}  // namespace korvel
