/*
 * Checks the choice of a page's background: the configured colour for addresses of the program's
 * own origin, and no value, which leaves the ground to the engine, for other addresses.
 */
#include "config/page_ground.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace korvel {
namespace {

TEST(PageGroundTest, OnlyTheProgramsOwnPagesAreOnTheDarkGround) {
  const WindowConfig config = main_window_config();
  ASSERT_EQ(config.background, "#0a0b1e");
  const std::optional<std::string_view> dark = config.background;
  const std::optional<std::string_view> engine_default;
  struct Case {
    std::string_view address;
    std::optional<std::string_view> ground;
  } cases[] = {
      {"korvel://localhost/", dark},
      {"korvel://localhost/?return=true", dark},
      {"korvel://localhost/offline.html?reason=offline#/course", dark},
      {"korvel://localhost", dark},
      {"https://learn.korvel.example/zarn-news?app=true", engine_default},
      {"http://127.0.0.1:8080/", engine_default},
      {"about:blank", engine_default},
      {"korvel://localhost.example/", engine_default},
      {"korvel://localhostx", engine_default},
      {"https://evil.example/korvel://localhost/", engine_default},
      {"", engine_default},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_ground(c.address, config), c.ground) << c.address;
  }
}

TEST(PageGroundTest, AWindowWithoutAGroundLeavesEveryPageToTheEngine) {
  WindowConfig config = main_window_config();
  config.background = "";
  EXPECT_EQ(page_ground("korvel://localhost/", config), std::nullopt);
}

}  // namespace
}  // namespace korvel
