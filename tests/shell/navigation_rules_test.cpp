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
  for (const auto& c : cases) {
    EXPECT_EQ(is_refused_navigation(c.uri), c.refused) << c.uri;
  }
}

TEST(NavigationRulesTest, TheFailurePageForEveryFailedLoadWithAReason) {
  const struct {
    const char* failed;
    std::optional<LoadFailureReason> reason;
    bool failure_page;
  } cases[] = {
      {"https://learn.example/course/1", LoadFailureReason::kOffline, true},
      {"https://video.example/x", LoadFailureReason::kTls, true},
      {"http://127.0.0.1:4000/page", LoadFailureReason::kRefused, true},
      {"korvel-file://localhost/home/x.html", LoadFailureReason::kOther, true},
      {"korvel://localhost/missing.js", LoadFailureReason::kOther, true},
      {"https://learn.example/course/1", std::nullopt, false},
      {"korvel://localhost/offline.html?url=x&reason=tls", LoadFailureReason::kOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failed);
    const auto instead = failure_page_instead_of(c.failed, c.reason);
    if (c.failure_page) {
      EXPECT_EQ(instead, failure_page_address(c.failed, *c.reason));
    } else {
      EXPECT_EQ(instead, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace korvel
