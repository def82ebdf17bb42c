/*
 * Follows a zero byte through the two ways a record enters: the stored file and the argument of a
 * save command. One table of damaged texts serves both tests, each case with a harness of its own.
 * In the stored file the damage leads to an empty record, a log line and a copy kept aside; in the
 * argument it leads to a refusal with nothing stored. The last test shows the contrast: a NUL
 * written as a JSON escape is saved and loaded like other text.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/command_harness.h"
#include "support/expect_failure.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

using testing::CommandHarness;
using testing::read_file;
using testing::time_data_arguments;
using testing::write_file;

using namespace std::string_literals;

// 67 bytes, so a byte right after it is in column 68.
constexpr char kRecord[] = R"({"device_id":"d","sessions":[],"last_sync":0,"total_unsync_time":0})";
constexpr char kNulDescription[] =
    "syntax error while parsing value - invalid literal; last read: '<U+0000>'";

// Columns count bytes from 1 and point at the fault: {"device_id":"d", is 17 bytes, so a NUL after
// it is in column 18. The "expected end of input" ending appears where a whole record came before
// the NUL.
const struct {
  const char* name;
  // A std::string built from s-suffixed literals, because a plain C string would end at the NUL
  // and lose what follows it.
  std::string text;
  // What reading it as the stored file says, after kParseTimeDataFailed.
  std::string file_fault;
  // Whether the NUL is the first fault, so that the page's call is refused for it too.
  bool nul_first;
} kCases[] = {
    {"record, NUL, garbage", kRecord + "\0garbage"s,
     "parse error at line 1, column 68: "s + kNulDescription + "; expected end of input", true},
    {"record, NUL, a second record", kRecord + "\0"s + kRecord,
     "parse error at line 1, column 68: "s + kNulDescription + "; expected end of input", true},
    {"record, newline, NUL", kRecord + "\n\0"s,
     "parse error at line 2, column 1: "s + kNulDescription + "; expected end of input", true},
    {"NUL before the record", "\0"s + kRecord,
     "parse error at line 1, column 1: "s + kNulDescription, true},
    {"NUL between two members", R"({"device_id":"d",)" + "\0"s + R"("sessions":[]})",
     "parse error at line 1, column 18: "s + kNulDescription, true},
    {"NUL inside a text", R"({"device_id":"d)" + "\0"s + R"(","sessions":[]})",
     "parse error at line 1, column 16: syntax error while parsing value - invalid string: "
     "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"d<U+0000>'",
     false},
    {"a fault before the NUL", R"({"device_id":x)" + "\0"s,
     "parse error at line 1, column 14: syntax error while parsing value - invalid literal; "
     "last read: '\"device_id\":x'",
     false},
};

TEST(RecordNulByteTest, ARawNulInTheStoredFileMakesItUnreadable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    // A fixed clock makes the name of the kept copy predictable, as its suffix is this number of
    // seconds.
    harness.context().clock = [] { return std::uint64_t{1765800000}; };
    write_file(harness.time_data_path(), c.text);
    auto loaded = harness.call("load_local_time_data");
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->ok()) << loaded->error();
    EXPECT_TRUE(loaded->value().starts_with(R"({"device_id":"device-from-state","sessions":[])"))
        << loaded->value();
    ASSERT_EQ(harness.lines().size(), 1u);
    // Both parentheses are part of the search, so the fault must match from its first character to
    // its last.
    EXPECT_NE(harness.lines()[0].find("(" + std::string(kParseTimeDataFailed) + c.file_fault + ")"),
              std::string::npos)
        << harness.lines()[0];
    EXPECT_EQ(read_file(harness.home().data_dir() / "time_data.json.damaged-1765800000"), c.text)
        << "a damaged file is kept as it is";
  }
}

TEST(RecordNulByteTest, ARawNulInThePagesArgumentIsRefusedAndStoresNothing) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    const std::string arguments = time_data_arguments(c.text);
    auto saved = harness.call("save_local_time_data", arguments);
    ASSERT_TRUE(saved.has_value());
    ASSERT_FALSE(saved->ok()) << saved->value();
    // The harness is new for each case, so a file here could only come from the refused call.
    EXPECT_FALSE(std::filesystem::exists(harness.time_data_path()));
    if (c.nul_first) {
      // Inside the call the NUL never follows a whole value: the call object is still open.
      EXPECT_FAILURE_STARTS_WITH(saved, "malformed command call: parse error at line ");
      // Matching the end of the message works because the call's error lacks the "expected end of
      // input" part that some file faults carry. The column is left open, since the text sits
      // inside a longer call.
      EXPECT_TRUE(saved->error().ends_with(kNulDescription)) << saved->error();
    }
  }
}

TEST(RecordNulByteTest, AnEscapedNulIsOrdinaryText) {
  CommandHarness harness;
  const std::string record =
      R"({"device_id":"a\u0000b","sessions":[],"last_sync":0,"total_unsync_time":0})";
  auto saved = harness.call("save_local_time_data", time_data_arguments(record));
  // The && keeps ok() from being called on an empty optional, and the message makes the same
  // distinction.
  ASSERT_TRUE(saved.has_value() && saved->ok()) << (saved ? saved->error() : "unknown");
  auto loaded = harness.call("load_local_time_data");
  ASSERT_TRUE(loaded.has_value() && loaded->ok()) << (loaded ? loaded->error() : "unknown");
  EXPECT_EQ(loaded->value(), record);
}

}  // namespace
}  // namespace korvel
