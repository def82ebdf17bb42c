#include "platform_client/proxy_variables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/environment.h"
#include "platform_client/proxy_lookup.h"

namespace korvel {
namespace {

TEST(WellFormedProxyVariableTest, CredentialsAreEncodedOrDroppedTheProxyKept) {
  static const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"proxy.example:3128", "proxy.example:3128"},  // no credentials: as the user wrote it
      {"http://alice:secret@127.0.0.1:8080", "http://alice:secret@127.0.0.1:8080"},
      {"http://al%20ice:p%40ss@127.0.0.1:8080", "http://al%20ice:p%40ss@127.0.0.1:8080"},
      {"http://alice:p/ss@127.0.0.1:8080", "http://alice:p%2Fss@127.0.0.1:8080"},
      {"http://alice:p@ss@127.0.0.1:8080", "http://alice:p%40ss@127.0.0.1:8080"},
      {"http://al ice:p@ss:w@127.0.0.1:8080/", "http://al%20ice:p%40ss%3Aw@127.0.0.1:8080"},
      {"http://alice:p?s#s@[::1]:3128", "http://alice:p%3Fs%23s@[::1]:3128"},
      {"socks5://alice:p@ss@proxy.example:1080", "socks5://alice:p%40ss@proxy.example:1080"},
      {"alice:p@ss@127.0.0.1:8080", "http://alice:p%40ss@127.0.0.1:8080"},
      {"alice:pa://ss@127.0.0.1:8080", "http://alice:pa%3A%2F%2Fss@127.0.0.1:8080"},
      {"http://alice@127.0.0.1:8080", "http://alice@127.0.0.1:8080"},
      {"http://al:ice:pw@127.0.0.1:8080", "http://al:ice%3Apw@127.0.0.1:8080"},
      // Everything before the last "@" is user information, even what looks like a host.
      {"http://alice:p@ss@127.0.0.1:p@ss", "http://alice:p%40ss%40127.0.0.1%3Ap@ss"},
      // Unusable: the user information goes, what follows the last "@" stays.
      {"http://alice:pw@127.0.0.1:8080/path@other", "http://other"},
      {"http://alice:pw@bad host:8080", "http://bad host:8080"},
      {"http://alice:pw@127.0.0.1:99999", "http://127.0.0.1:99999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string rewritten = well_formed_proxy_variable(c.value);
    EXPECT_EQ(rewritten, c.expected);
    EXPECT_EQ(well_formed_proxy_variable(rewritten), rewritten) << "a second rewrite changed it";
  }
}

// The rewrite changes how the address is spelled, never which proxy and which credentials the
// program's own client takes from it.
TEST(WellFormedProxyVariableTest, TheClientReadsTheSameProxyAndCredentials) {
  for (const char* value : {
           "http://alice:secret@127.0.0.1:8080",
           "http://alice:p/ss@127.0.0.1:8080",
           "http://al ice:p@ss:w@127.0.0.1:8080/",
           "http://us%2Fer:p%25ss@proxy.example:3128",
           "socks5://alice:p?s#s@[::1]:1080",
           "https://a:b:c@proxy.example",
       }) {
    SCOPED_TRACE(value);
    const Result<ProxyEndpoint> before = proxy_endpoint(value);
    const Result<ProxyEndpoint> after = proxy_endpoint(well_formed_proxy_variable(value));
    ASSERT_TRUE(before.ok()) << before.error();
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after->address, before->address);
    EXPECT_TRUE(after->has_credentials);
    EXPECT_EQ(after->user, before->user);
    EXPECT_EQ(after->password, before->password);
  }
}

TEST(WellFormProxyVariablesTest, RewritesEveryProxyVariableOfTheEnvironmentAndNothingElse) {
  ::setenv("http_proxy", "http://alice:p/ss@127.0.0.1:8080", 1);
  ::setenv("ALL_PROXY", "socks5://bob:p@ss@127.0.0.1:1080", 1);
  ::setenv("https_proxy", "http://127.0.0.1:3128", 1);
  ::unsetenv("HTTPS_PROXY");
  ::setenv("no_proxy", "alice:p/ss@127.0.0.1", 1);
  well_form_proxy_variables();
  EXPECT_EQ(environment_variable("http_proxy"), "http://alice:p%2Fss@127.0.0.1:8080");
  EXPECT_EQ(environment_variable("ALL_PROXY"), "socks5://bob:p%40ss@127.0.0.1:1080");
  EXPECT_EQ(environment_variable("https_proxy"), "http://127.0.0.1:3128");
  EXPECT_EQ(environment_variable("HTTPS_PROXY"), std::nullopt);
  EXPECT_EQ(environment_variable("no_proxy"), "alice:p/ss@127.0.0.1");
  for (const char* name : {"http_proxy", "ALL_PROXY", "https_proxy", "no_proxy"}) {
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace korvel
