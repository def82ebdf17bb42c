#include "platform_client/proxy_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

TEST(UsableProxyTest, TheFirstCandidateTheClientSpeaksWins) {
  static const struct {
    const char* name;
    std::vector<std::string> candidates;
    const char* expected;  // nullptr: no usable proxy
  } cases[] = {
      {"direct", {"direct://"}, ""},
      {"http proxy", {"http://10.0.0.1:3128"}, "http://10.0.0.1:3128"},
      {"credentials stay",
       {"http://us%20er:p%40ss@10.0.0.1:3128"},
       "http://us%20er:p%40ss@10.0.0.1:3128"},
      {"https proxy", {"https://proxy.example:443"}, "https://proxy.example:443"},
      {"socks without version is socks 5, names resolved by the proxy",
       {"socks://10.0.0.1:1080"},
       "socks5h://10.0.0.1:1080"},
      {"socks 5 resolves names on the proxy's side",
       {"socks5://10.0.0.1:1080"},
       "socks5h://10.0.0.1:1080"},
      {"socks 4a", {"socks4a://10.0.0.1:1080"}, "socks4a://10.0.0.1:1080"},
      {"socks 4", {"socks4://10.0.0.1:1080"}, "socks4://10.0.0.1:1080"},
      {"order counts", {"http://10.0.0.1:3128", "direct://"}, "http://10.0.0.1:3128"},
      {"direct first", {"direct://", "http://10.0.0.1:3128"}, ""},
      {"unknown kinds are passed over",
       {"ftp://10.0.0.1:21", "http://10.0.0.2:3128"},
       "http://10.0.0.2:3128"},
      {"a scheme alone is no proxy", {"http://", "direct://"}, ""},
      {"nothing usable", {"ftp://10.0.0.1:21"}, nullptr},
      {"no answer at all", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> proxy = usable_proxy(c.candidates, "https://learn.example/x");
    if (c.expected == nullptr) {
      ASSERT_FALSE(proxy.ok()) << proxy.value();
      EXPECT_EQ(proxy.error(), "No usable proxy for https://learn.example/x");
    } else {
      ASSERT_TRUE(proxy.ok()) << proxy.error();
      EXPECT_EQ(proxy.value(), c.expected);
    }
  }
}

}  // namespace
}  // namespace korvel
