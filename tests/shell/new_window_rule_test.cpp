#include "shell/new_window_rule.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(NewWindowRuleTest, AClickOpensPlatformAddressesInTheWindowAndOtherWebAddressesOutside) {
  constexpr char kBase[] = "https://learn.example";
  const struct {
    const char* address;
    bool by_click;
    NewWindowOpening opening;
  } cases[] = {
      {"https://learn.example/receipt/7", true, NewWindowOpening::kInTheWindow},
      {"HTTPS://Learn.Example:443/live", true, NewWindowOpening::kInTheWindow},
      {"https://video.example/watch?v=1", true, NewWindowOpening::kInTheBrowser},
      {"http://learn.example/receipt", true, NewWindowOpening::kInTheBrowser},  // another origin
      {"https://learn.example:8443/", true, NewWindowOpening::kInTheBrowser},
      {"https://learn.example/receipt/7", false, NewWindowOpening::kNothing},
      {"https://video.example/watch", false, NewWindowOpening::kNothing},
      {"file:///etc/passwd", true, NewWindowOpening::kNothing},
      {"javascript:alert(1)", true, NewWindowOpening::kNothing},
      {"korvel-file://localhost/home/u/device_id.txt", true, NewWindowOpening::kNothing},
      {"korvel://localhost/", true, NewWindowOpening::kNothing},
      {"about:blank", true, NewWindowOpening::kNothing},
      {"https://user@video.example/", true, NewWindowOpening::kNothing},
      {"", true, NewWindowOpening::kNothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(where_new_window_opens(c.address, kBase, c.by_click), c.opening)
        << c.address << (c.by_click ? " (clicked)" : " (no click)");
  }
}

}  // namespace
}  // namespace korvel
