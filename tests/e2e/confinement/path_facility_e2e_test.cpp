/*
 * Drives the running application from two kinds of page to check the path commands. The packed
 * page calls them over the bridge and hands its answers back as one JSON object. A document from a
 * loopback server tries the same request by raw event and leaves its findings in its title, which
 * the harness then reads.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_harness.h"
#include "support/loopback_server.h"

namespace korvel::testing {
namespace {

TEST(PathFacilityE2eTest, ThePackedPageResolvesJoinsAndClosesThroughTheBridge) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // The join walks its parts in order: "sub/" goes down one level and "../" comes back up, leaving
  // the data folder plus time_data.json. Rejections are caught and returned as values, so an
  // unwanted success shows up as "resolved".
  auto answers = harness.run_page_script(R"JS(
    const data = await invoke("plugin:path|resolve_directory", { directory: "appData" });
    const joined = await invoke("plugin:path|join", { paths: [data, "sub/", "../time_data.json"] });
    let closed;
    try {
      await invoke("plugin:resources|close", { rid: 4 });
      closed = "resolved";
    } catch (e) {
      closed = e;
    }
    let unknown;
    try {
      await invoke("plugin:path|resolve_directory", { directory: "nowhere" });
      unknown = "resolved";
    } catch (e) {
      unknown = e;
    }
    return { data, joined, closed, unknown };
  )JS");
  ASSERT_TRUE(answers.ok()) << answers.error();
  const auto page = nlohmann::json::parse(*answers);
  EXPECT_EQ(page["data"], harness.home().data_dir().generic_string());
  EXPECT_EQ(page["joined"], (harness.home().data_dir() / "time_data.json").generic_string());
  EXPECT_EQ(page["closed"], "no resource with id 4");
  EXPECT_EQ(page["unknown"], "unknown folder nowhere");
}

// A remote document that asks for a folder and reports whether anything took or answered it.
constexpr char kRemotePage[] = R"HTML(<!doctype html><html><body><script>
  let replied = false;
  window.addEventListener("korvel:reply", () => { replied = true; });
  const taken = !window.dispatchEvent(new CustomEvent("korvel:invoke", {
    detail: JSON.stringify({ id: 1, cmd: "plugin:path|resolve_directory",
                             args: { directory: "appData" } }), cancelable: true }));
  setTimeout(() => { document.title = JSON.stringify({ taken, replied }); }, 300);
</script></body></html>)HTML";

TEST(PathFacilityE2eTest, ARemotePageGetsNoFolder) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  LoopbackServer remote;
  remote.answer(200, "OK", kRemotePage, "text/html; charset=utf-8");
  ASSERT_TRUE(harness.load(remote.base_url() + "/page.html"));
  harness.pump(std::chrono::milliseconds(600));
  auto title = harness.run_page_script("return document.title;");
  ASSERT_TRUE(title.ok()) << title.error();
  // The title is itself JSON text, so parsing removes just the outer string. A false "taken" means
  // no listener cancelled the event.
  EXPECT_EQ(nlohmann::json::parse(*title).get<std::string>(), R"({"taken":false,"replied":false})");
}

}  // namespace
}  // namespace korvel::testing
