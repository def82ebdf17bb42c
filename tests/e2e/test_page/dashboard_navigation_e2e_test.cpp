/*
 * Checks what a click on the dashboard sends to the platform and what the page shows meanwhile.
 * Each test starts its own harness, waits for the dashboard, clicks through a page script and
 * waits until the platform side has recorded a request before looking at it. Expected values come
 * from the running program itself, such as the device details its bridge returns, or are computed
 * again here.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/app_harness.h"

namespace korvel::testing {
namespace {

using namespace std::chrono_literals;

// Wall-clock milliseconds since the epoch, the unit and clock the request's token is compared in.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Base64 of the device id followed by "KorvelDesk", then percent-escaped because '+', '/' and '='
// are reserved in a query. A three-character id gives 13 bytes, so 20 base64 characters whose
// closing "==" becomes "%3D%3D".
std::string form_encoded_signature(const std::string& device_id) {
  const std::string marked = device_id + "KorvelDesk";
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(marked.data()), marked.size());
  gchar* escaped = g_uri_escape_string(base64, nullptr, FALSE);
  std::string result = escaped;
  g_free(escaped);
  g_free(base64);
  return result;
}

// Clicks from a timer, so the script has answered before the page is replaced.
Result<std::string> click_later(AppHarness& harness, const std::string& selector) {
  // dump() turns the selector into a quoted and escaped string literal, so quotes inside it cannot
  // break the script.
  return harness.run_page_script("setTimeout(() => document.querySelector(" +
                                 nlohmann::json(selector).dump() + ").click(), 0); return true;");
}

TEST(DashboardNavigationTest, TileOpensThePlatformAddressWithTheFullQuery) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  auto device = harness.run_page_script("return await invoke('get_device_info');");
  ASSERT_TRUE(device.ok()) << device.error();
  const auto info = nlohmann::json::parse(*device);
  const std::string device_id = info.at("device_id");
  const std::string device_type = info.at("device_type");

  // The two clock readings enclose the click and the arrival of the request, so a token made at
  // the click must lie between them, both ends included.
  const std::int64_t before = now_ms();
  ASSERT_TRUE(click_later(harness, ".course-card").ok());
  ASSERT_TRUE(harness.wait_until([&] { return !harness.platform().requests().empty(); }, 10s));
  const std::int64_t after = now_ms();

  const RecordedRequest request = harness.platform().requests().front();
  EXPECT_EQ(request.method, "GET");
  // The whole target has to match, which fixes the order of the parameters. Anything added after
  // the signature would land in the last group and fail its comparison below.
  const std::regex shape(
      "/CertificateLevel\\?app=true&token=([0-9]+)&device_id=(.*)&device_type=(.*)"
      "&app_signature=(.*)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(request.target, parts, shape)) << request.target;
  const std::int64_t token = std::stoll(parts[1].str());
  EXPECT_GE(token, before);
  EXPECT_LE(token, after);
  // The groups are compared as sent, without decoding; only the signature is expected in escaped
  // form.
  EXPECT_EQ(parts[2].str(), device_id);
  EXPECT_EQ(parts[3].str(), device_type);
  EXPECT_EQ(parts[4].str(), form_encoded_signature(device_id));
}

TEST(DashboardNavigationTest, SubjectRowJoinsItsOwnQueryAndTheHandOverShowsAtOnce) {
  AppHarness harness;
  ASSERT_TRUE(harness.wait_for_dashboard());
  // Hold the platform's answer back, so the hand-over screen is seen before the page goes.
  harness.platform().never_answer();
  // The row is found by its exact text. The 100 ms pause lets the click's timer run and the page
  // redraw before its text is read.
  auto shown = harness.run_page_script(R"JS(
    const row = [...document.querySelectorAll(".subject-row")]
        .find((element) => element.textContent === "Audit and Assurance");
    setTimeout(() => row.click(), 0);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return document.body.textContent;
  )JS");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_NE(shown->find("Loading secure content..."), std::string::npos) << *shown;
  ASSERT_TRUE(harness.wait_until([&] { return !harness.platform().requests().empty(); }, 10s));
  // rfind with position 0 tests for a prefix. The row's address already has a query, "?cat=10", so
  // the common parameters must follow with '&' and not a second '?'.
  EXPECT_EQ(harness.platform().requests().front().target.rfind("/exam?cat=10&app=true&token=", 0),
            0u)
      << harness.platform().requests().front().target;

  // A second later the floating bar's inline script is appended, and the packed document's
  // policy refuses to run it.
  auto bar = harness.run_page_script(R"JS(
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return [[...document.body.querySelectorAll("script")]
                .some((script) => script.textContent.includes("zarn-floating-nav")),
            document.getElementById("zarn-floating-nav") !== null];
  )JS");
  ASSERT_TRUE(bar.ok()) << bar.error();
  // The first value shows that the script element was added, the second that the bar it would have
  // built is absent. Without the first, a script that was never appended would pass as a refused
  // one.
  EXPECT_EQ(*bar, "[true,false]");
}

}  // namespace
}  // namespace korvel::testing
