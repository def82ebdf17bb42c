/*
 * Runs the sync_time_data command against a loopback HTTP server and checks its effects together:
 * the answer to the page, the request the platform gets, the lines printed and the bytes of the
 * record file. The server must exist before the SyncFixture, which takes its address, fixes the
 * clock and puts a known record file in place. An accepted report, or a record with nothing to
 * report, leaves the file as reset_file() spells it, while a failed sync leaves kStoredBefore. An
 * exchange that fails still answers "false" as a success; missing device information and a failed
 * reset are rejections.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform_client/platform_client.h"
#include "support/command_harness.h"
#include "support/expect_failure.h"
#include "support/loopback_server.h"
#include "time_record/sync_journal.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

using testing::CommandHarness;
using testing::LoopbackServer;
using testing::read_file;
using testing::write_file;

constexpr std::uint64_t kNow = 1765800000;
// Its device_id and last_sync match no record sent below, so finding these exact bytes after a
// call shows that the command did not rewrite the file.
constexpr char kStoredBefore[] =
    "{\n  \"device_id\": \"before\",\n  \"sessions\": [],\n  \"last_sync\": 1,\n"
    "  \"total_unsync_time\": 0\n}";

// A harness whose platform is `base_url`, with a fixed clock and a record file already there.
struct SyncFixture {
  // The clock is replaced before any call, so a reset writes kNow as last_sync. Having the record
  // file there also means its folder exists, without which the command sends nothing.
  explicit SyncFixture(const std::string& base_url) : harness(base_url) {
    harness.context().clock = [] { return kNow; };
    write_file(harness.time_data_path(), kStoredBefore);
  }

  // Wraps the bare record into the command's arguments. The optional is empty only for a name the
  // command table does not know, so the tests dereference it unchecked.
  std::optional<Result<std::string>> sync(const std::string& record) {
    return harness.call("sync_time_data", testing::time_data_arguments(record));
  }

  // The exact text of a reset record, spaces and key order included, because the tests compare
  // bytes. The device_id is the one from the synced record, not the one in the application state.
  std::string reset_file(const std::string& device_id) const {
    return "{\n  \"device_id\": \"" + device_id +
           "\",\n  \"sessions\": [],\n  \"last_sync\": " + std::to_string(kNow) +
           ",\n  \"total_unsync_time\": 0\n}";
  }

  CommandHarness harness;
};

// The record has its keys out of order and its second session lacks end_time, so the test also
// covers how input is normalised on the way to the platform.
TEST(SyncTimeDataTest, AcceptedReportIsSentAsSpecifiedAndResetsTheFile) {
  LoopbackServer server;
  SyncFixture fixture(server.base_url());
  auto reply = fixture.sync(
      R"({"total_unsync_time":90,"last_sync":5,"device_id":"record-own-id","sessions":[{"duration":60,"start_time":100,"end_time":160},{"start_time":200,"duration":30}]})");
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(reply->value(), "true");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/zarn/bulk-time-update");
  // Collected in arrival order and compared as a whole, so a missing, repeated, reordered or
  // additional X- header fails the test. Headers of the HTTP client itself, such as Host, are left
  // out.
  std::vector<std::pair<std::string, std::string>> device_headers;
  for (const auto& header : requests[0].headers) {
    if (header.first.starts_with("X-") || header.first == "Content-Type") {
      device_headers.push_back(header);
    }
  }
  EXPECT_EQ(device_headers, (std::vector<std::pair<std::string, std::string>>{
                                {"X-Device-ID", "device-from-state"},
                                {"X-Device-Type", "desktop"},
                                {"X-Device-OS", "Debian GNU/Linux 12"},
                                {"X-App-Version", "1.0.0"},
                                {"X-Is-Zarn-App", "true"},
                                {"Content-Type", "application/json"},
                            }));
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[0].header("Cookie"), "");
  // Keys go out alphabetically, the absent end_time becomes null, and total_unsync_time is sent as
  // total_time. The device_id comes from the state and replaces "record-own-id", which only the
  // file keeps.
  EXPECT_EQ(requests[0].body,
            R"({"device_id":"device-from-state","last_sync":5,"sessions":[)"
            R"({"duration":60,"end_time":160,"start_time":100},)"
            R"({"duration":30,"end_time":null,"start_time":200}],"total_time":90})");
  EXPECT_EQ(fixture.harness.lines(), (std::vector<std::string>{
                                         "Syncing 90 seconds of time data",
                                         "Bulk time update successful",
                                     }));
  EXPECT_EQ(read_file(fixture.harness.time_data_path()), fixture.reset_file("record-own-id"));
}

// Either a session or a non-zero total is enough to send a report. The total is passed on as
// given, not summed from the sessions: 42 goes out with an empty list.
TEST(SyncTimeDataTest, WhatIsSentForEmptyTotalsOrEmptySessions) {
  struct Case {
    const char* record;
    const char* body;
  } cases[] = {
      {R"({"device_id":"r","sessions":[{"start_time":1,"end_time":2,"duration":0}],"last_sync":0,"total_unsync_time":0})",
       R"({"device_id":"device-from-state","last_sync":0,"sessions":[{"duration":0,"end_time":2,"start_time":1}],"total_time":0})"},
      {R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":42})",
       R"({"device_id":"device-from-state","last_sync":0,"sessions":[],"total_time":42})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    LoopbackServer server;
    SyncFixture fixture(server.base_url());
    auto reply = fixture.sync(c.record);
    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_EQ(reply->value(), "true");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

// With no sessions and a total of 0 there is no request and no printed line, yet last_sync still
// moves from 3 to kNow.
TEST(SyncTimeDataTest, NothingToReportSkipsTheServerButResetsTheFile) {
  LoopbackServer server;
  SyncFixture fixture(server.base_url());
  auto reply =
      fixture.sync(R"({"device_id":"r","sessions":[],"last_sync":3,"total_unsync_time":0})");
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(reply->value(), "true");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fixture.harness.lines().empty());
  EXPECT_EQ(read_file(fixture.harness.time_data_path()), fixture.reset_file("r"));
}

TEST(SyncTimeDataTest, SuccessStatusesResetTheFile) {
  // 200 and 299 are the two ends of the success range. A 204 reply may not carry a body, hence the
  // empty one; for the others the body has no influence on the result.
  for (int status : {200, 201, 204, 299}) {
    SCOPED_TRACE(status);
    LoopbackServer server;
    server.answer(status, "Whatever", status == 204 ? "" : "ignored body");
    SyncFixture fixture(server.base_url());
    auto reply =
        fixture.sync(R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":7})");
    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_EQ(reply->value(), "true");
    EXPECT_EQ(read_file(fixture.harness.time_data_path()), fixture.reset_file("r"));
  }
}

TEST(SyncTimeDataTest, FailedExchangesAnswerFalseAndKeepTheFile) {
  struct Case {
    const char* name;
    int status;  // 0: the connection is refused; -1: the server never answers
    const char* body;
    const char* line;  // nullptr: any client error after the prefix
  } cases[] = {
      {"500 with a body", 500, "database down",
       "Failed to sync time data: Bulk update failed with status 500 Internal Server Error: "
       "database down"},
      {"404", 404, "", "Failed to sync time data: Bulk update failed with status 404 Not Found: "},
      {"unregistered status", 599, "x",
       "Failed to sync time data: Bulk update failed with status 599 <unknown status code>: x"},
      {"connection refused", 0, "", nullptr},
      {"never answers", -1, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    // Made for each case but used only when status is 0, as the fixture needs a base URL at which
    // connecting fails.
    testing::RefusingPort refusing;
    if (c.status > 0) {
      server.answer(c.status, "Reason", c.body);
    } else if (c.status < 0) {
      server.never_answer();
    }
    SyncFixture fixture(c.status == 0 ? refusing.base_url() : server.base_url());
    // Keeps the case that never gets an answer short: the exchange ends after 300 ms instead of
    // the harness's usual limit.
    fixture.harness.context().http.total_timeout = std::chrono::milliseconds(300);
    auto reply =
        fixture.sync(R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":7})");
    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_EQ(reply->value(), "false");
    auto lines = fixture.harness.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Syncing 7 seconds of time data");
    if (c.line) {
      EXPECT_EQ(lines[1], c.line);
    } else {
      EXPECT_THAT(lines[1], ::testing::StartsWith(kSyncFailedPrefix));
      // The client's own error text varies, so it is only required that something follows the
      // prefix.
      EXPECT_GT(lines[1].size(), std::string_view(kSyncFailedPrefix).size());
    }
    EXPECT_EQ(read_file(fixture.harness.time_data_path()), kStoredBefore);
  }
}

// The first record has nothing to report and would otherwise reset the file without a request. Its
// rejection shows that device information is checked before that shortcut.
TEST(SyncTimeDataTest, WithoutDeviceInformationNothingHappens) {
  LoopbackServer server;
  SyncFixture fixture(server.base_url());
  fixture.harness.context().state->device_info.with(
      [](std::optional<DeviceInfo>& slot) { slot.reset(); });
  for (const char* record :
       {R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":0})",
        R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":9})"}) {
    SCOPED_TRACE(record);
    auto reply = fixture.sync(record);
    ASSERT_FAILURE(reply, "No device info available");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(read_file(fixture.harness.time_data_path()), kStoredBefore);
}

TEST(SyncTimeDataTest, WithoutADataFolderNothingIsSent) {
  LoopbackServer server;
  // A bare harness, because SyncFixture would write the record file and so bring the data folder
  // into being.
  CommandHarness harness(server.base_url());
  auto reply = harness.call(
      "sync_time_data",
      R"({"timeData":{"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":9}})");
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(reply->value(), "false");
  // Its acceptance could not be written down, so it could be lost with the run.
  EXPECT_EQ(harness.lines(),
            (std::vector<std::string>{std::string(kSyncFailedPrefix) + kSyncJournalNotWritten +
                                      "No such file or directory (os error 2)"}));
  EXPECT_TRUE(server.requests().empty());
  // The failed attempt must not create the folder as a side effect either.
  EXPECT_FALSE(std::filesystem::exists(harness.home().data_dir()));
}

// The error body is kept up to 64 * 1024 = 65536 characters. With pieces of 1000, 65 of them give
// 65000, so the cut falls 536 characters into the 66th, inside a piece.
TEST(SyncTimeDataTest, EndlessRejectionIsCutAndAnswersFalse) {
  LoopbackServer server;
  // Long pieces, so that the cap is reached well within the harness's time limit.
  server.answer_endlessly(500, "Internal Server Error", std::string(1000, 'x'));
  SyncFixture fixture(server.base_url());
  auto reply =
      fixture.sync(R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":7})");
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(reply->value(), "false");
  const auto lines = fixture.harness.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "Failed to sync time data: Bulk update failed with status 500 Internal "
            "Server Error: " +
                std::string(64 * 1024, 'x'));
  EXPECT_EQ(read_file(fixture.harness.time_data_path()), kStoredBefore);
}

// The two throws lie on either side of the request: the first line is printed before sending, so
// the server sees nothing, while the clock is read for the reset once the report was accepted, so
// it sees one request.
TEST(SyncTimeDataTest, ExceptionsNeverLeaveTheCommand) {
  const struct {
    const char* name;
    bool output_fails;  // the first printed line throws; else the clock of the reset throws
    bool answer_ok;
    std::string answer;  // the value, or the rejection text
  } cases[] = {
      // Before the platform has the report: a failed sync the page may try again.
      {"printing fails", true, true, "false"},
      // After it: a failed reset, so that the same time is not sent twice.
      {"clock of the reset fails", false, false,
       std::string(kWriteTimeDataFailed) + "clock stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    SyncFixture fixture(server.base_url());
    CommandContext& context = fixture.harness.context();
    if (c.output_fails) {
      // The flag lives on the heap so that copies of the callable share it and only one line
      // throws in total.
      auto thrown = std::make_shared<bool>(false);
      // The capture takes the old sink before context.out is overwritten; calling context.out from
      // inside the lambda would recurse.
      context.out = [sink = context.out, thrown](std::string_view line) {
        if (!std::exchange(*thrown, true)) {
          throw std::runtime_error("console gone");
        }
        sink(line);
      };
    } else {
      // The return type is spelled out because a body that only throws would be deduced as void,
      // which does not fit a clock returning a number.
      context.clock = []() -> std::uint64_t { throw std::runtime_error("clock stopped"); };
    }
    auto reply =
        fixture.sync(R"({"device_id":"r","sessions":[],"last_sync":0,"total_unsync_time":7})");
    ASSERT_EQ(reply->ok(), c.answer_ok);
    EXPECT_EQ(reply->ok() ? reply->value() : reply->error(), c.answer);
    EXPECT_EQ(server.requests().size(), c.output_fails ? 0u : 1u);
    EXPECT_EQ(read_file(fixture.harness.time_data_path()), kStoredBefore);
    if (c.output_fails) {
      // The "Syncing 7 seconds" line is lost with the throw, and the failure message is the second
      // line, which reaches the real sink.
      EXPECT_EQ(fixture.harness.lines(),
                (std::vector<std::string>{"Failed to sync time data: console gone"}));
    }
  }
}

}  // namespace
}  // namespace korvel
