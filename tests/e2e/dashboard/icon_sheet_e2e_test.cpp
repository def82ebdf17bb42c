// The icon sheet's public server behind a proxy that never answers, or one that refuses: the
// dashboard is on the display at once, and the icons follow from the copy packed into the
// program. The proxy is the web view's own setting, pointed at a loopback port.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/gtk/gtk_shell.h"
#include "support/app_harness.h"
#include "support/screen_pixels.h"
#include "support/silent_server.h"

namespace korvel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

void route_through(AppHarness& harness, const std::string& proxy_url) {
  WebKitWebsiteDataManager* data =
      webkit_web_view_get_website_data_manager(harness.app().shell().main_web_view());
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy);
  webkit_network_proxy_settings_free(proxy);
}

// Polls the display, at most every 30 ms, while the harness runs the event loop.
bool wait_for_screen(AppHarness& harness, const ScreenReader& screen, bool dashboard_shown,
                     milliseconds limit) {
  auto next = std::chrono::steady_clock::now();
  return harness.wait_until(
      [&] {
        if (std::chrono::steady_clock::now() < next) {
          return false;
        }
        next = std::chrono::steady_clock::now() + milliseconds(30);
        return (screen.screen_vivid_share() >= kDashboardVividShare) == dashboard_shown;
      },
      limit);
}

// Runs the event loop until no dashboard is on the display: the windows of earlier harnesses
// go once their destruction has reached the X server.
bool wait_for_clear_screen(const ScreenReader& screen) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (screen.screen_vivid_share() >= kDashboardVividShare) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(milliseconds(30));
  }
  return true;
}

// What the page says about its icon sheets and the icon font, once the packed copy is in use.
constexpr char kIconState[] = R"JS(
  const links = [...document.querySelectorAll('link[rel="stylesheet"]')];
  const remote = links.find((link) => link.href.startsWith("https://cdnjs.cloudflare.com/"));
  const packed = links.find((link) => link.href === "korvel://localhost/fontawesome/css/all.min.css");
  const icon = document.querySelector(".brand-icon i.fa-graduation-cap");
  const solid = [...document.fonts].find((face) =>
      face.family.replace(/"/g, "") === "Font Awesome 6 Free" && face.weight === "900");
  return {
    remoteApplied: remote !== undefined && remote.media === "all",
    packedApplied: packed !== undefined && packed.media === "all" && packed.sheet !== null,
    iconFont: icon ? getComputedStyle(icon, "::before").fontFamily : "",
    iconWidth: icon ? icon.getBoundingClientRect().width : 0,
    fontStatus: solid ? solid.status : "none",
  };
)JS";

struct ProxyCase {
  const char* name;
  SilentServer::Kind kind;
};

TEST(IconSheetTest, TheDashboardDrawsAtOnceAndThePackedIconsFollowWhenTheSheetCannotArrive) {
  const ProxyCase cases[] = {
      {"a proxy that accepts and never answers", SilentServer::Kind::kStalls},
      {"a proxy that refuses, as offline", SilentServer::Kind::kRefuses},
  };
  ScreenReader screen;
  ASSERT_TRUE(screen.ok());
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(wait_for_clear_screen(screen));
    SilentServer proxy(c.kind);
    ASSERT_TRUE(proxy.ok());
    AppHarness harness;
    route_through(harness, proxy.url());

    // A generous bound that only catches a hang; the page's own clock checks the promptness.
    ASSERT_TRUE(wait_for_screen(harness, screen, true, seconds(20)))
        << "the dashboard's tiles never reached the display";
    auto shown_at = harness.run_page_script("return performance.now();");
    ASSERT_TRUE(shown_at.ok()) << shown_at.error();
    EXPECT_LT(std::stod(*shown_at), 3000.0)
        << "ms from the page's start until its dashboard was on the display";

    nlohmann::json state;
    const bool icons = harness.wait_until(
        [&] {
          auto answer = harness.run_page_script(kIconState);
          if (!answer.ok()) {
            return false;
          }
          state = nlohmann::json::parse(*answer);
          return state["packedApplied"] == true && state["fontStatus"] == "loaded";
        },
        seconds(20));
    ASSERT_TRUE(icons) << state.dump();
    EXPECT_EQ(state["remoteApplied"], false) << "the public sheet arrived after all";
    if (c.kind == SilentServer::Kind::kStalls) {
      EXPECT_GE(proxy.connections(), 1) << "the sheet's request never reached the proxy";
    }
    EXPECT_NE(state["iconFont"].get<std::string>().find("Font Awesome 6 Free"), std::string::npos)
        << state.dump();
    EXPECT_GT(state["iconWidth"].get<double>(), 0) << state.dump();
  }
}

}  // namespace
}  // namespace korvel::testing
