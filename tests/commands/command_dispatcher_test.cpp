/*
 * Drives the command dispatcher from a command name and argument text to the reply. No value in
 * the reply means the name is not a command; otherwise the reply holds JSON text or an error. The
 * tests compare error texts exactly and look at the record file and the printed lines to see
 * whether a rejected call did anything. Most go through a harness, while the last one builds its
 * own context and dispatcher because it has to destroy the dispatcher with a request still open.
 */
#include "commands/command_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "commands/command_table.h"
#include "support/command_harness.h"
#include "support/expect_failure.h"
#include "support/loopback_server.h"

namespace korvel {
namespace {

using testing::CommandHarness;
using testing::read_file;
using testing::time_data_arguments;
using testing::write_file;

// A small valid record whose numbers agree: the session runs from 1 to 2, so its duration and the
// unsynced total are both 1.
constexpr char kRecord[] =
    R"({"device_id":"d","sessions":[{"start_time":1,"end_time":2,"duration":1}],"last_sync":0,"total_unsync_time":1})";

// Comparing whole vectors checks the length and the order too, so a new command has to be entered
// here at its place in the table.
TEST(CommandTableTest, ListsTheEightCommandsInMatchingOrder) {
  std::vector<std::string_view> names;
  for (const CommandSpec& command : command_table()) {
    names.push_back(command.name);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "get_device_info", "validate_device", "get_time_tracking_status",
                       "save_local_time_data", "load_local_time_data", "sync_time_data",
                       "clear_app_cache", "clear_local_storage"}));
}

// Names match exactly: other letter case, a trailing space or an empty name is no command. The
// reply is then empty rather than an error, which is how the caller can tell that the call is not
// the dispatcher's.
TEST(CommandDispatcherTest, UnknownNamesAreLeftToTheShell) {
  CommandHarness harness;
  for (const char* name :
       {"Get_Device_Info", "GET_DEVICE_INFO", "get_device_info ", "", "nope", "getDeviceInfo"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(harness.call(name).has_value());
  }
}

// The rows include `time_data`, which does not stand in for `timeData`, and a call lacking two
// arguments, where the error names the first of them, `userToken`. A record may also be written as
// an array, and there the element count is checked: five are refused where four are expected.
TEST(CommandDispatcherTest, ArgumentErrorsNameTheKeyAndTheCommandAndRunNothing) {
  struct Case {
    const char* command;
    std::string arguments;
    const char* error;
  } cases[] = {
      {"save_local_time_data", "{}",
       "invalid args `timeData` for command `save_local_time_data`: missing required key timeData"},
      {"save_local_time_data", R"({"time_data":{}})",
       "invalid args `timeData` for command `save_local_time_data`: missing required key timeData"},
      {"save_local_time_data",
       R"({"timeData":{"device_id":"d","sessions":[{"start_time":1,"duration":2.5}],"last_sync":0,"total_unsync_time":0}})",
       "invalid args `timeData` for command `save_local_time_data`: invalid type: floating point "
       "`2.5`, expected u64 at sessions[0].duration"},
      {"save_local_time_data",
       R"({"timeData":{"device_id":"d","device_id":"e","sessions":[],"last_sync":0,"total_unsync_time":0}})",
       "invalid args `timeData` for command `save_local_time_data`: duplicate field `device_id`"},
      {"save_local_time_data",
       std::string(R"({"timeData":)") + kRecord + R"(,"timeData":)" + kRecord + "}",
       "invalid args `timeData` for command `save_local_time_data`: the key occurs more than once"},
      {"sync_time_data", R"({"timeData":["d",[],0,0,0]})",
       "invalid args `timeData` for command `sync_time_data`: invalid length 5, expected struct "
       "LocalTimeData with 4 elements"},
      {"validate_device", R"({"deviceId":"a"})",
       "invalid args `userToken` for command `validate_device`: missing required key userToken"},
      {"validate_device", R"({"deviceId":"a","userToken":5,"drupalUrl":"c"})",
       "invalid args `userToken` for command `validate_device`: invalid type: integer `5`, "
       "expected a string"},
      {"validate_device", R"({"deviceId":null,"userToken":"b","drupalUrl":"c"})",
       "invalid args `deviceId` for command `validate_device`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A new harness for each row, so a file or a printed line found below can come from this row
    // alone.
    CommandHarness harness;
    auto reply = harness.call(c.command, c.arguments);
    ASSERT_TRUE(reply.has_value());
    ASSERT_FAILURE(reply, c.error);
    EXPECT_FALSE(std::filesystem::exists(harness.time_data_path()));
    EXPECT_TRUE(harness.lines().empty());
  }
}

TEST(CommandDispatcherTest, RejectedArgumentsLeaveTheStoredRecordAlone) {
  CommandHarness harness;
  // Has to succeed, or there would be no stored file to compare with after the bad calls.
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kRecord))->ok());
  const std::string before = read_file(harness.time_data_path());
  // These are a negative number, two floating point spellings, a number one past the largest
  // unsigned 64-bit value (18446744073709551615) and a string. Both 5.0 and 1e3 are refused
  // although their values are whole.
  for (const char* bad : {R"(-1)", R"(5.0)", R"(1e3)", R"(18446744073709551616)", R"("5")"}) {
    SCOPED_TRACE(bad);
    std::string arguments = std::string(R"({"timeData":{"device_id":"x","sessions":[],)") +
                            R"("last_sync":)" + bad + R"(,"total_unsync_time":0}})";
    auto reply = harness.call("save_local_time_data", arguments);
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(read_file(harness.time_data_path()), before);
  }
}

TEST(CommandDispatcherTest, ExtraKeysAreIgnoredAndResultsAreJson) {
  CommandHarness harness;
  auto reply =
      harness.call("validate_device", R"({"deviceId":"a","userToken":"b","drupalUrl":"c","x":1})");
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(reply->value(), "true");
  // A command without arguments ignores whatever the page passed for them.
  reply = harness.call("load_local_time_data", R"([1,"not an object"])");
  ASSERT_TRUE(reply->ok()) << reply->error();
  // Nothing was saved in this harness, so the load succeeds and answers with the JSON text for
  // null.
  EXPECT_EQ(reply->value(), "null");
}

TEST(CommandDispatcherTest, CallTextsThatCannotBeReadAreRejectedBeforeAnyCommand) {
  CommandHarness harness;
  // The columns count from the start of the whole call, in which 37 bytes come before the
  // arguments. In `not`, the `n` at 38 could begin `null`, so the parser stops at the `o` in
  // column 39.
  const struct {
    const char* name;
    std::string arguments;
    const char* error;
  } cases[] = {
      {"no JSON", "not even json",
       "malformed command call: parse error at line 1, column 39: syntax error while parsing value "
       "- invalid literal; last read: '\"args\":no'"},
      // The NUL is byte 45 of {"cmd":"save_local_time_data","args":{"x":1}<NUL>garbage}.
      {"a raw NUL after the arguments", std::string(R"({"x":1})") + '\0' + "garbage",
       "malformed command call: parse error at line 1, column 45: syntax error while parsing value "
       "- invalid literal; last read: '<U+0000>'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = harness.call("save_local_time_data", c.arguments);
    ASSERT_TRUE(reply.has_value());
    ASSERT_FAILURE(reply, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(harness.time_data_path()));
}

// A window lookup that breaks, as a library call inside a command might.
class BrokenWindowLookup : public WindowLookup {
 public:
  // Throws instead of reporting that no window was found, so the exception leaves the command
  // itself.
  std::shared_ptr<ScriptWindow> find_window(std::string_view) override {
    throw std::runtime_error("the window lookup broke");
  }
};

TEST(CommandDispatcherTest, AnExceptionInACommandIsItsRejectionAndAPrintedLine) {
  CommandHarness harness;
  harness.context().windows = std::make_shared<BrokenWindowLookup>();
  const std::string expected =
      "command `clear_app_cache` failed unexpectedly: the window lookup broke";
  for (int i = 0; i < 2; ++i) {  // the worker that met it serves the next call as well
    auto reply = harness.call("clear_app_cache");
    ASSERT_TRUE(reply.has_value());
    ASSERT_FAILURE(reply, expected);
  }
  // One line for each failed call, with the same text that the caller received.
  EXPECT_EQ(harness.lines(), (testing::Lines{expected, expected}));
  auto status = harness.call("get_time_tracking_status");
  ASSERT_TRUE(status.has_value() && status->ok());
}

TEST(CommandDispatcherTest, CallsInFlightEachGetTheirOwnAnswer) {
  CommandHarness harness;
  ASSERT_TRUE(harness.call("save_local_time_data", time_data_arguments(kRecord))->ok());
  // Even numbers ask for the status and odd ones load the record, 16 calls of each kind. The two
  // replies look different, so a mix-up between calls would show.
  constexpr int kCalls = 32;
  std::vector<std::future<std::optional<Result<std::string>>>> answers;
  for (int i = 0; i < kCalls; ++i) {
    const char* name = i % 2 ? "load_local_time_data" : "get_time_tracking_status";
    // The async policy gives each call its own thread. A deferred one would run inside get()
    // below, one after the other, and nothing would overlap.
    answers.push_back(
        std::async(std::launch::async, [&harness, name] { return harness.call(name); }));
  }
  for (int i = 0; i < kCalls; ++i) {
    auto reply = answers[i].get();
    ASSERT_TRUE(reply.has_value() && reply->ok());
    // The stored record was saved without `pieces`; the load supplies that entry.
    if (i % 2) {
      // Every load of the same record names its entry alike.
      EXPECT_EQ(reply->value(),
                R"({"device_id":"d","sessions":[{"start_time":1,"end_time":2,"duration":1,)"
                R"("pieces":[["file-1",1]]}],"last_sync":0,"total_unsync_time":1})");
    } else {
      // The reply is JSON text, so a string value starts with its quote.
      EXPECT_TRUE(reply->value().starts_with("\"Active: true")) << reply->value();
    }
  }
}

TEST(CommandDispatcherTest, ItsEndDoesNotWaitForASyncOnASilentServer) {
  testing::TempHome home;  // the store looks for its folder here, never in the real home
  // The sync writes down what it sends in the record's folder before the request goes out.
  std::filesystem::create_directories(home.data_dir());
  testing::LoopbackServer server;
  // The server takes the request but holds back the answer, which keeps the sync in flight for as
  // long as the test needs.
  server.never_answer();
  auto context = std::make_shared<CommandContext>();
  context->state = AppState::create(server.base_url());
  context->state->device_info.with(
      [](std::optional<DeviceInfo>& slot) { slot = CommandHarness::kDevice; });
  // Far longer than the five seconds allowed below, so a destructor that waited for the request
  // could not pass by luck.
  context->http.total_timeout = std::chrono::seconds(60);
  context->out = [](std::string_view) {};

  // Shared between the callback and this test. If the dispatcher drops the callback, the test's
  // copy keeps the promise from breaking, so the future stays unanswered instead of becoming ready
  // with an error.
  auto answered = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = answered->get_future();
  auto dispatcher = std::make_unique<CommandDispatcher>(context);
  auto arguments = parse_json_document(time_data_arguments(kRecord));
  ASSERT_TRUE(arguments.ok()) << arguments.error();
  ASSERT_TRUE(dispatcher->dispatch(
      "sync_time_data", std::move(arguments).value(),
      [answered](Result<std::string> reply) { answered->set_value(std::move(reply)); }));
  // Waits until the server has seen the request; without this the dispatcher might end before the
  // sync had begun to send.
  ASSERT_EQ(server.wait_for_requests(1).size(), 1u);

  const auto ending = std::chrono::steady_clock::now();
  dispatcher.reset();
  // A hang here would last the request's whole minute.
  EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(5));
  // A timeout with zero wait means that no answer has come, so the destructor really ended while
  // the call was open.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the call was not in flight any more";
}

}  // namespace
}  // namespace korvel
