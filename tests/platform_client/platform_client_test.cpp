#include "platform_client/platform_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "support/expect_failure.h"
#include "support/line_collector.h"
#include "support/loopback_server.h"
#include "support/platform_request.h"

namespace korvel {
namespace {

using testing::expect_platform_request;
using testing::LineCollector;
using testing::Lines;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::RefusingPort;

const DeviceInfo kDevice{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"};

PlatformEndpoint endpoint_of(const std::string& base_url) {
  // Short limits keep the tests that meet a silent server quick.
  return {base_url, HttpSettings{std::chrono::milliseconds(2000), std::chrono::milliseconds(200)}};
}

std::string host_of(const LoopbackServer& server) {
  return "127.0.0.1:" + std::to_string(server.port());
}

LocalTimeData many_sessions(int count) {
  LocalTimeData data{"dev-1", {}, 7, 0};
  for (int i = 0; i < count; ++i) {
    data.sessions.push_back({1000u + i, 2000u + i, 60});
    data.total_unsync_time += 60;
  }
  return data;
}

std::string many_sessions_body(int count) {
  std::string sessions;
  for (int i = 0; i < count; ++i) {
    sessions += std::string(i == 0 ? "" : ",") +
                "{\"duration\":60,\"end_time\":" + std::to_string(2000 + i) +
                ",\"start_time\":" + std::to_string(1000 + i) + "}";
  }
  return "{\"device_id\":\"dev-1\",\"last_sync\":7,\"sessions\":[" + sessions +
         "],\"total_time\":" + std::to_string(60 * count) + "}";
}

TEST(BulkTimeUpdateTest, PostsTheRecordAsCompactSortedJson) {
  static const struct {
    const char* name;
    LocalTimeData data;
    std::string body;
  } cases[] = {
      {"open session",
       {"dev-1", {{100, std::nullopt, 60}}, 5, 60},
       R"({"device_id":"dev-1","last_sync":5,"sessions":[{"duration":60,"end_time":null,"start_time":100}],"total_time":60})"},
      {"record of another device still names this one",
       {"someone-else", {{1700000000, 1700000600, 600}, {1700001000, 1700001030, 30}}, 0, 630},
       R"({"device_id":"dev-1","last_sync":0,"sessions":[{"duration":600,"end_time":1700000600,"start_time":1700000000},{"duration":30,"end_time":1700001030,"start_time":1700001000}],"total_time":630})"},
      {"sessions but no total",
       {"dev-1", {{1, 2, 1}}, 9, 0},
       R"({"device_id":"dev-1","last_sync":9,"sessions":[{"duration":1,"end_time":2,"start_time":1}],"total_time":0})"},
      {"total but no sessions",
       {"dev-1", {}, 18446744073709551615ull, 45},
       R"({"device_id":"dev-1","last_sync":18446744073709551615,"sessions":[],"total_time":45})"},
      // Over a megabyte: libcurl would otherwise add "Expect: 100-continue" and hold the body.
      {"large body", many_sessions(30000), many_sessions_body(30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    LineCollector out;
    EXPECT_TRUE(send_bulk_time_update(endpoint_of(server.base_url()), kDevice, c.data, out.sink()));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_platform_request(requests[0], "/zarn/bulk-time-update", host_of(server));
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(BulkTimeUpdateTest, OutcomeFollowsTheStatus) {
  static const struct {
    int status;
    const char* reason;  // as the server words it; the printed phrase is the standard one
    const char* body;
    bool accepted;
    const char* last_line;
  } cases[] = {
      {200, "OK", "{\"ignored\":true}", true, "Bulk time update successful"},
      {201, "Created", "", true, "Bulk time update successful"},
      {204, "No Content", "", true, "Bulk time update successful"},
      {299, "Fine", "", true, "Bulk time update successful"},
      {500, "Internal Server Error", "boom", false,
       "Failed to sync time data: Bulk update failed with status 500 Internal Server Error: boom"},
      {500, "Oops", "db down", false,
       "Failed to sync time data: Bulk update failed with status 500 Internal Server Error: "
       "db down"},
      {404, "Not Found", "", false,
       "Failed to sync time data: Bulk update failed with status 404 Not Found: "},
      {302, "Found", "moved", false,
       "Failed to sync time data: Bulk update failed with status 302 Found: moved"},
      {599, "Odd", "x", false,
       "Failed to sync time data: Bulk update failed with status 599 <unknown status code>: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.reason);
    LoopbackServer server;
    server.answer(c.status, c.reason, c.body);
    LineCollector out;
    const LocalTimeData data{"dev-1", {{100, 160, 60}}, 5, 60};
    EXPECT_EQ(send_bulk_time_update(endpoint_of(server.base_url()), kDevice, data, out.sink()),
              c.accepted);
    EXPECT_EQ(out.lines(), (Lines{"Syncing 60 seconds of time data", c.last_line}));
  }
}

TEST(BulkTimeUpdateTest, AcceptedReportStandsWhenItsBodyBreaksOff) {
  LoopbackServer server;
  server.answer_then_cut(200, "OK", "{\"partial");
  LineCollector out;
  const LocalTimeData data{"dev-1", {}, 5, 30};
  EXPECT_TRUE(send_bulk_time_update(endpoint_of(server.base_url()), kDevice, data, out.sink()));
  EXPECT_EQ(out.lines(), (Lines{"Syncing 30 seconds of time data", "Bulk time update successful"}));
}

// Each case sets up a server that gives no usable answer; the client's own error text follows
// the prefix.
TEST(BulkTimeUpdateTest, FailureWithoutUsableAnswerPrintsTheClientError) {
  const LocalTimeData data{"dev-1", {}, 5, 30};
  const auto expect_client_error = [&](const std::string& base_url) {
    LineCollector out;
    EXPECT_FALSE(send_bulk_time_update(endpoint_of(base_url), kDevice, data, out.sink()));
    const Lines lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Syncing 30 seconds of time data");
    const std::string prefix = "Failed to sync time data: ";
    EXPECT_EQ(lines[1].substr(0, prefix.size()), prefix);
    EXPECT_GT(lines[1].size(), prefix.size());
    EXPECT_EQ(lines[1].find("Bulk update failed"), std::string::npos) << lines[1];
  };
  {
    SCOPED_TRACE("connection refused");
    RefusingPort refusing;
    expect_client_error(refusing.base_url());
  }
  {
    SCOPED_TRACE("server never answers");
    LoopbackServer server;
    server.never_answer();
    expect_client_error(server.base_url());
    EXPECT_EQ(server.wait_for_requests(1).size(), 1u);
  }
  {
    SCOPED_TRACE("rejection whose body breaks off");
    LoopbackServer server;
    server.answer_then_cut(500, "Internal Server Error", "part");
    expect_client_error(server.base_url());
  }
}

TEST(HeartbeatExchangeTest, PostsDeviceAndTimestampInMilliseconds) {
  static const struct {
    std::uint64_t now;
    const char* body;
  } cases[] = {
      {1700000000, R"({"device_id":"dev-1","timestamp":1700000000000})"},
      {1, R"({"device_id":"dev-1","timestamp":1000})"},
      {0, R"({"device_id":"dev-1","timestamp":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    LoopbackServer server;
    LineCollector out;
    EXPECT_TRUE(send_heartbeat(endpoint_of(server.base_url()), kDevice, c.now, out.sink()).ok());
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_platform_request(requests[0], "/zarn/heartbeat", host_of(server));
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(HeartbeatExchangeTest, OutcomeFollowsTheStatus) {
  static const struct {
    int status;
    const char* reason;
    const char* body;
    const char* printed;
    const char* error;  // nullptr: the exchange succeeds
  } cases[] = {
      {200, "OK", "{\"ok\":true}", "Heartbeat successful: {\"ok\":true}", nullptr},
      {201, "Created", "noted", "Heartbeat successful: noted", nullptr},
      {204, "No Content", "", "Heartbeat successful: ", nullptr},
      {503, "Service Unavailable", "busy",
       "Heartbeat failed with status 503 Service Unavailable: busy",
       "Heartbeat failed with status: 503 Service Unavailable"},
      {404, "Nope", "", "Heartbeat failed with status 404 Not Found: ",
       "Heartbeat failed with status: 404 Not Found"},
      {599, "Odd", "x", "Heartbeat failed with status 599 <unknown status code>: x",
       "Heartbeat failed with status: 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.reason);
    LoopbackServer server;
    server.answer(c.status, c.reason, c.body);
    LineCollector out;
    const Status sent = send_heartbeat(endpoint_of(server.base_url()), kDevice, 10, out.sink());
    EXPECT_EQ(out.lines(), (Lines{"Sending heartbeat for device: dev-1", c.printed}));
    if (c.error == nullptr) {
      EXPECT_TRUE(sent.ok()) << sent.error();
    } else {
      ASSERT_FAILURE(sent, c.error);
    }
  }
}

TEST(HeartbeatExchangeTest, FailureWithoutUsableAnswerCarriesTheClientError) {
  const auto expect_client_error = [](const std::string& base_url) {
    LineCollector out;
    const Status sent = send_heartbeat(endpoint_of(base_url), kDevice, 10, out.sink());
    ASSERT_FALSE(sent.ok());
    EXPECT_FALSE(sent.error().empty());
    EXPECT_EQ(sent.error().find("Heartbeat failed"), std::string::npos) << sent.error();
    // The caller prints the failure; the exchange itself printed only its first line.
    EXPECT_EQ(out.lines(), (Lines{"Sending heartbeat for device: dev-1"}));
  };
  {
    SCOPED_TRACE("connection refused");
    RefusingPort refusing;
    expect_client_error(refusing.base_url());
  }
  {
    SCOPED_TRACE("server never answers");
    LoopbackServer server;
    server.never_answer();
    expect_client_error(server.base_url());
  }
  // The body is read whatever the status, so a broken one fails even a success.
  for (int status : {200, 503}) {
    SCOPED_TRACE("body breaks off after " + std::to_string(status));
    LoopbackServer server;
    server.answer_then_cut(status, "Whatever", "part");
    expect_client_error(server.base_url());
  }
}

// A piece whose length does not divide the cap, so the cut falls inside one.
const std::string kEndlessPiece = "0123456789abcdefghijklmnopqrstuvwxyz-";

// What the client keeps of an endless body: its first 64 KiB.
std::string capped_endless_body() {
  std::string body;
  while (body.size() < 64 * 1024) {
    body += kEndlessPiece;
  }
  return body.substr(0, 64 * 1024);
}

// Long enough limits that only the cap can end the transfer early.
PlatformEndpoint patient_endpoint(const std::string& base_url) {
  return {base_url,
          HttpSettings{std::chrono::milliseconds(2000), std::chrono::milliseconds(20000)}};
}

TEST(BoundedAnswerTest, EndlessAnswersAreReadUpToTheCapAndNoFurther) {
  using Endless = LoopbackServer::Endless;
  const std::string body = capped_endless_body();
  const struct {
    const char* name;
    bool heartbeat;  // else a bulk time update
    int status;
    const char* reason;
    Endless part;
    bool succeeds;
    std::string printed;  // the last line
  } cases[] = {
      {"sync rejected with an endless body", false, 500, "Internal Server Error", Endless::kBody,
       false,
       "Failed to sync time data: Bulk update failed with status 500 Internal Server Error: " +
           body},
      {"sync accepted with an endless body", false, 200, "OK", Endless::kBody, true,
       "Bulk time update successful"},
      {"sync with endless headers", false, 500, "Internal Server Error", Endless::kHeaders, false,
       "Failed to sync time data: Response headers exceed 65536 bytes"},
      {"heartbeat accepted with an endless body", true, 200, "OK", Endless::kBody, true,
       "Heartbeat successful: " + body},
      {"heartbeat rejected with an endless body", true, 503, "Service Unavailable", Endless::kBody,
       false, "Heartbeat failed with status 503 Service Unavailable: " + body},
      {"heartbeat with endless headers", true, 200, "OK", Endless::kHeaders, false,
       "Sending heartbeat for device: dev-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.answer_endlessly(c.status, c.reason, kEndlessPiece, c.part);
    LineCollector out;
    bool succeeded = false;
    if (c.heartbeat) {
      const Status sent =
          send_heartbeat(patient_endpoint(server.base_url()), kDevice, 10, out.sink());
      succeeded = sent.ok();
      if (c.part == Endless::kHeaders) {
        ASSERT_FAILURE(sent, "Response headers exceed 65536 bytes");
      }
    } else {
      const LocalTimeData data{"dev-1", {}, 5, 30};
      succeeded =
          send_bulk_time_update(patient_endpoint(server.base_url()), kDevice, data, out.sink());
    }
    EXPECT_EQ(succeeded, c.succeeds);
    const Lines lines = out.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().size(), c.printed.size());
    EXPECT_TRUE(lines.back() == c.printed) << lines.back().substr(0, 200);
    // The client dropped the connection soon after the cap; the server could only fill the
    // system's buffers on the way.
    EXPECT_LT(server.endless_bytes_sent(), 64u * 1024 * 1024);
  }
}

// A sink whose first write throws `error`, as a console that has gone might.
template <typename Error>
LineSink throwing_once(const LineCollector& out, Error error) {
  auto thrown = std::make_shared<bool>(false);
  return [sink = out.sink(), thrown, error](std::string_view line) {
    if (!*thrown) {
      *thrown = true;
      throw error;
    }
    sink(line);
  };
}

TEST(BulkTimeUpdateTest, AnExceptionOnTheWayIsAFailedSync) {
  const LocalTimeData data{"dev-1", {}, 5, 30};
  const struct {
    const char* name;
    std::function<LineSink(const LineCollector&)> sink;
    const char* line;
  } cases[] = {
      {"runtime error",
       [](const LineCollector& out) { return throwing_once(out, std::runtime_error("gone")); },
       "Failed to sync time data: gone"},
      {"out of memory",
       [](const LineCollector& out) { return throwing_once(out, std::bad_alloc()); },
       "Failed to sync time data: std::bad_alloc"},
      {"not an exception class", [](const LineCollector& out) { return throwing_once(out, 7); },
       "Failed to sync time data: unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    LineCollector out;
    EXPECT_FALSE(send_bulk_time_update(endpoint_of(server.base_url()), kDevice, data, c.sink(out)));
    EXPECT_EQ(out.lines(), (Lines{c.line}));
  }
  // Even a sink that never prints leaves the caller with a plain false.
  LoopbackServer server;
  const LineSink broken = [](std::string_view) { throw std::runtime_error("no console"); };
  EXPECT_FALSE(send_bulk_time_update(endpoint_of(server.base_url()), kDevice, data, broken));
}

}  // namespace
}  // namespace korvel
