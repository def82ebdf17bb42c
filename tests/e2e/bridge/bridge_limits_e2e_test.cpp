#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/bridge_message_limits.h"
#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/temp_home.h"

namespace korvel::testing {
namespace {

// Page-world helpers: a raw call text sent through the bridge with its answer, and a time record
// whose ignored key "x" makes the record nest `depth` levels deep.
constexpr char kRawCallHelpers[] = R"JS(
const sendRaw = (id, text) => new Promise((resolve) => {
  const onReply = (event) => {
    const reply = JSON.parse(event.detail);
    if (reply.id !== id) return;
    window.removeEventListener("korvel:reply", onReply);
    resolve(reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error });
  };
  window.addEventListener("korvel:reply", onReply);
  window.dispatchEvent(new CustomEvent("korvel:invoke", { detail: text, cancelable: true }));
});
const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
const recordNested = (depth, total) =>
  '{"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":' + total + ',"x":' +
  nested(depth - 1) + "}";
const saveCall = (id, record) =>
  '{"id":"' + id + '","cmd":"save_local_time_data","args":{"timeData":' + record + "}}";
// A save of exactly `size` bytes, padded inside the ignored key.
const saveCallOfSize = (id, size, total) => {
  const empty = saveCall(id, '{"device_id":"d","sessions":[],"last_sync":1,"total_unsync_time":' +
                                 total + ',"x":""}');
  return empty.replace('"x":""', '"x":"' + "p".repeat(size - empty.length) + '"');
};
)JS";

struct Answer {
  bool ok = false;
  std::string error;
};

Answer send(AppHarness& harness, const std::string& id, const std::string& call_text) {
  auto outcome = harness.run_page_script(
      std::string(kRawCallHelpers) + "return await sendRaw('" + id + "', " + call_text + ");",
      std::chrono::seconds(60));
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  if (!outcome.ok()) {
    return {};
  }
  auto answer = nlohmann::json::parse(*outcome);
  return {answer["ok"].get<bool>(), answer.value("error", "")};
}

TEST(BridgeLimitsTest, CallsOverTheLimitsAreRefusedAndTheProgramGoesOn) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_first_time_record());
  const auto record_path = harness.home().data_dir() / "time_data.json";
  const std::string too_deep =
      "invalid args `timeData` for command `save_local_time_data`: nesting deeper than 512";
  const std::string too_large =
      "invalid args for command `save_local_time_data`: the call is larger than 8 MiB (8388608 "
      "bytes)";
  const std::size_t mib8 = kMaxBridgeMessageBytes;
  const struct {
    const char* name;
    const char* id;
    std::string call_text;       // a page expression; each row stores its own total
    std::string expected_error;  // empty: stored
  } cases[] = {
      {"depth 511", "c1", "saveCall('c1', recordNested(511, 11))", ""},
      {"depth 512", "c2", "saveCall('c2', recordNested(512, 12))", ""},
      {"depth 513", "c3", "saveCall('c3', recordNested(513, 13))", too_deep},
      {"depth 200000", "c4", "saveCall('c4', recordNested(200000, 14))", too_deep},
      {"8 MiB - 1", "c5", "saveCallOfSize('c5', " + std::to_string(mib8 - 1) + ", 15)", ""},
      {"8 MiB + 1", "c6", "saveCallOfSize('c6', " + std::to_string(mib8 + 1) + ", 16)", too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = read_file(record_path);
    const Answer answer = send(harness, c.id, c.call_text);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.error;
      EXPECT_NE(read_file(record_path), before);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, c.expected_error);
      EXPECT_EQ(read_file(record_path), before);
    }
    // The next call is answered as usual.
    auto status = harness.run_page_script("return await invoke('get_time_tracking_status');");
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error());
  }
}

TEST(BridgeLimitsTest, EmitsOverTheLimitsAreDroppedWithOneLine) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  std::vector<std::string> payload_sizes;
  harness.app().shell().window("main")->listen("probe", [&](const std::string& payload) {
    payload_sizes.push_back(std::to_string(payload.size()));
  });
  auto emitted = harness.run_page_script(std::string(kRawCallHelpers) + R"JS(
    const emit = (payload) => window.dispatchEvent(new CustomEvent("korvel:emit",
        { detail: '{"event":"probe","payload":' + payload + "}" }));
    emit(nested(512));
    emit(nested(513));
    emit(nested(200000));
    emit('"' + "p".repeat(8 * 1024 * 1024) + '"');
    emit('"last"');
    return true;
  )JS");
  ASSERT_TRUE(emitted.ok()) << emitted.error();
  ASSERT_TRUE(harness.wait_until([&] { return payload_sizes.size() == 2; }));
  harness.pump(std::chrono::milliseconds(300));
  EXPECT_EQ(payload_sizes, (std::vector<std::string>{"1024", "6"}));
  int dropped_lines = 0;
  for (const auto& line : harness.lines()) {
    dropped_lines += line.rfind("Dropped the page event `probe`", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(dropped_lines, 3);
}

}  // namespace
}  // namespace korvel::testing
