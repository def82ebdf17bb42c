// The packed page's record writes through the real bridge: a message large enough to be read off
// the main thread must neither be overtaken by a small one sent after it nor overtake a small one
// sent before it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/app_harness.h"

namespace korvel::testing {
namespace {

// A page script that sends a list of calls without waiting between them and returns the order in
// which their answers came, by label.
std::string send_without_waiting(const std::string& calls) {
  return R"JS(
    const record = (label, padding) => ({
      device_id: label, sessions: [], last_sync: 0, total_unsync_time: 0,
      padding: "x".repeat(padding) });
    const answered = [];
    const calls = )JS" +
         calls + R"JS(;
    await Promise.all(calls.map(([label, cmd, padding]) =>
        invoke(cmd, cmd === "save_local_time_data" ? { timeData: record(label, padding) } : {})
            .then(() => answered.push(label))));
    return answered;)JS";
}

TEST(RecordWriteOrderTest, WritesLandInTheOrderTheBridgeReceivedThemWhateverTheirSize) {
  // Well above the size from which the bridge reads a message on a worker thread.
  constexpr int kLarge = 512 * 1024;
  struct Case {
    const char* name;
    std::string calls;             // [label, command, padding] in the order sent
    std::string stored_device_id;  // "" for no file
  } cases[] = {
      {"a large save, then a small one",
       R"([["large", "save_local_time_data", )" + std::to_string(kLarge) +
           R"(], ["small", "save_local_time_data", 0]])",
       "small"},
      {"a small save, then a large one",
       R"([["small", "save_local_time_data", 0], ["large", "save_local_time_data", )" +
           std::to_string(kLarge) + "]]",
       "large"},
      {"a large save, then a clear",
       R"([["large", "save_local_time_data", )" + std::to_string(kLarge) +
           R"(], ["clear", "clear_local_storage", 0]])",
       ""},
  };
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_first_time_record());
  const auto record_file = harness.home().data_dir() / "time_data.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answered = harness.run_page_script(send_without_waiting(c.calls));
    ASSERT_TRUE(answered.ok()) << answered.error();
    nlohmann::json labels_sent = nlohmann::json::array();
    for (const auto& call : nlohmann::json::parse(c.calls)) {
      labels_sent.push_back(call[0]);
    }
    EXPECT_EQ(nlohmann::json::parse(answered.value()), labels_sent);
    if (c.stored_device_id.empty()) {
      EXPECT_FALSE(std::filesystem::exists(record_file));
    } else {
      EXPECT_EQ(nlohmann::json::parse(read_file(record_file))["device_id"], c.stored_device_id);
    }
  }
}

}  // namespace
}  // namespace korvel::testing
