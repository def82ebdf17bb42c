/*
 * Checks two navigation decisions through direct calls: whether an address is refused for its
 * scheme, and whether a failed load gives way to the address of the failure page.
 */
#include "shell/navigation_rules.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(NavigationRulesTest, OnlyTheFileSchemeIsRefusedInAnyCase) {
  const struct {
    const char* uri;
    bool refused;
  } cases[] = {
      {"file:///etc/passwd", true},
      {"FILE:///etc/passwd", true},
      {"File:relative", true},
      {"file:", true},
      {"korvel://localhost/", false},
      {"korvel-file://localhost/x", false},
      {"https://learn.example/file:///x", false},
      {"files:///x", false},
      {"fil:///x", false},
      {" file:///x", false},  // no scheme: a scheme starts with a letter
      {"1file:///x", false},
      {"file", false},  // no colon, no scheme
      {"", false},
  };
  // The address is printed when a row fails, as the rows carry no names.
  for (const auto& c : cases) {
    EXPECT_EQ(is_refused_navigation(c.uri), c.refused) << c.uri;
  }
}

TEST(NavigationRulesTest, TheFailurePageOnlyForAPlatformLoadWithAReason) {
  const std::string base = "https://learn.example";
  const std::string failed = base + "/course/1";
  EXPECT_EQ(failure_page_instead_of(failed, base, LoadFailureReason::kOffline),
            failure_page_address(failed, LoadFailureReason::kOffline));
  // The address is under the base, but without a reason there is no failure page.
  EXPECT_EQ(failure_page_instead_of(failed, base, std::nullopt), std::nullopt);
  // The reverse: a reason is given, but the address is on another host than the base.
  EXPECT_EQ(failure_page_instead_of("https://video.example/x", base, LoadFailureReason::kTls),
            std::nullopt);
}

}  // namespace
}  // namespace korvel
