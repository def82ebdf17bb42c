// The program as built through the library, behind a proxy named by the environment: the page's
// sync reaches the platform, whose name resolves only on the proxy's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/app_harness.h"
#include "support/loopback_proxy.h"
#include "support/platform_request.h"
#include "support/scoped_variable.h"

namespace korvel::testing {
namespace {

TEST(ProxyTest, ThePagesSyncReachesThePlatformThroughTheEnvironmentsProxy) {
  LoopbackProxy proxy;
  const ScopedVariable http_proxy("http_proxy", proxy.url());
  std::string base_url;
  AppHarness harness([&](ApplicationSettings& settings) {
    settings.base_url.replace(settings.base_url.find("127.0.0.1"), 9, "platform.korvel.test");
    base_url = settings.base_url;
    // The harness's device information names no real machine: the checked headers are fixed.
    settings.obtain_device_info = [] {
      return std::optional<DeviceInfo>(
          DeviceInfo{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"});
    };
  });
  ASSERT_TRUE(harness.wait_for_first_time_record());

  const Result<std::string> synced = harness.run_page_script(
      "return await invoke('sync_time_data', { timeData: { device_id: 'dev-1', sessions: "
      "[{ start_time: 100, end_time: 160, duration: 60 }], last_sync: 5, total_unsync_time: 60 "
      "} });");
  ASSERT_TRUE(synced.ok()) << synced.error();
  EXPECT_EQ(*synced, "true");

  std::vector<RecordedRequest> received;
  for (RecordedRequest& request : harness.platform().requests()) {
    if (request.target == "/zarn/bulk-time-update") {
      received.push_back(std::move(request));
    }
  }
  ASSERT_EQ(received.size(), 1u);
  expect_platform_request(received[0], "/zarn/bulk-time-update",
                          base_url.substr(std::string("http://").size()));
  EXPECT_EQ(
      received[0].body,
      R"({"device_id":"dev-1","last_sync":5,"sessions":[{"duration":60,"end_time":160,"start_time":100}],"total_time":60})");
  // The web view takes the same way out for what it fetches itself (the icon style sheet), which
  // the proxy cannot reach here; only the platform's requests count.
  std::vector<std::string> to_platform;
  for (const ProxiedRequest& proxied : proxy.requests()) {
    std::cout << "[ proxy ] " << proxied.request.method << " " << proxied.request.target << "\n";
    if (proxied.request.target.rfind(base_url, 0) == 0) {
      to_platform.push_back(proxied.request.target);
    }
  }
  EXPECT_EQ(to_platform, std::vector<std::string>{base_url + "/zarn/bulk-time-update"});
  const Lines lines = harness.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Bulk time update successful"), lines.end());
}

}  // namespace
}  // namespace korvel::testing
