#include "platform_client/proxy_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_failure.h"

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
      ASSERT_FAILURE(proxy, "No usable proxy for https://learn.example/x");
    } else {
      ASSERT_TRUE(proxy.ok()) << proxy.error();
      EXPECT_EQ(proxy.value(), c.expected);
    }
  }
}

TEST(ProxyEndpointTest, CredentialsGoApartFromTheAddressOrTheAddressIsRefused) {
  static const struct {
    const char* proxy;
    const char* address;  // nullptr: refused with `error`
    bool has_credentials;
    const char* user;
    const char* password;
    const char* error;
  } cases[] = {
      {"", "", false, "", "", ""},
      {"http://10.0.0.1:3128", "http://10.0.0.1:3128", false, "", "", ""},
      {"http://proxy.example", "http://proxy.example", false, "", "", ""},
      {"http://proxy.example:3128/", "http://proxy.example:3128", false, "", "", ""},
      {"http://us%20er:p%40ss%3Aw@10.0.0.1:3128", "http://10.0.0.1:3128", true, "us er", "p@ss:w",
       ""},
      {"http://us er:p@ss:w@10.0.0.1:3128", "http://10.0.0.1:3128", true, "us er", "p@ss:w", ""},
      {"http://alice:p/s?s#w@10.0.0.1:3128", "http://10.0.0.1:3128", true, "alice", "p/s?s#w", ""},
      {"http://alice@10.0.0.1:3128", "http://10.0.0.1:3128", true, "alice", "", ""},
      {"http://alice:@10.0.0.1:3128", "http://10.0.0.1:3128", true, "alice", "", ""},
      {"http://:secret@10.0.0.1:3128", "http://10.0.0.1:3128", true, "", "secret", ""},
      {"http://al%ice:50%@10.0.0.1:3128", "http://10.0.0.1:3128", true, "al%ice", "50%", ""},
      {"socks5h://u:p@[::1]:1080", "socks5h://[::1]:1080", true, "u", "p", ""},
      {"http://u:p@[fe80::1%25eth0]:8080", "http://[fe80::1%25eth0]:8080", true, "u", "p", ""},
      {"http://u:p@[::1]", "http://[::1]", true, "u", "p", ""},
      {"http://u:p@ss@10.0.0.1:x", nullptr, false, "", "",
       "The address of the proxy 10.0.0.1 cannot be used"},
      {"http://u:p@ss@10.0.0.1:0", nullptr, false, "", "",
       "The address of the proxy 10.0.0.1 cannot be used"},
      {"http://u:p@ss@10.0.0.1:123456", nullptr, false, "", "",
       "The address of the proxy 10.0.0.1 cannot be used"},
      {"http://u:p@ss@10.0.0.1:", nullptr, false, "", "",
       "The address of the proxy 10.0.0.1 cannot be used"},
      {"http://u:p@ss@", nullptr, false, "", "", "The proxy address cannot be used"},
      {"http://u:p@ss@host/path", nullptr, false, "", "", "The proxy address cannot be used"},
      {"http://u s:p@ss@ho st:80", nullptr, false, "", "", "The proxy address cannot be used"},
      {"http://alice:12/34@10.0.0.1:3128", nullptr, false, "", "",
       "The proxy address cannot be used"},
      {"http://al/ice@10.0.0.1:3128", nullptr, false, "", "", "The proxy address cannot be used"},
      {"http://u:p@[::1", nullptr, false, "", "", "The proxy address cannot be used"},
      {"u:p@ss@10.0.0.1:80", nullptr, false, "", "", "The proxy address cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    const Result<ProxyEndpoint> endpoint = proxy_endpoint(c.proxy);
    if (c.address == nullptr) {
      ASSERT_FAILURE(endpoint, c.error);
      continue;
    }
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    EXPECT_EQ(endpoint.value().address, c.address);
    EXPECT_EQ(endpoint.value().has_credentials, c.has_credentials);
    EXPECT_EQ(endpoint.value().user, c.user);
    EXPECT_EQ(endpoint.value().password, c.password);
  }
}

}  // namespace
}  // namespace korvel
