#include "platform_client/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "support/expect_failure.h"
#include "support/loopback_proxy.h"
#include "support/loopback_server.h"

namespace korvel {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackProxy;
using testing::LoopbackServer;

TEST(HttpPostTest, BodyIsReadUpToTheCap) {
  static const struct {
    std::size_t body_size;
    std::size_t cap;
  } cases[] = {
      {0, 64 * 1024}, {64 * 1024, 64 * 1024}, {64 * 1024 + 1, 64 * 1024}, {1024 * 1024, 64 * 1024},
      {100, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body_size) + " bytes, cap " + std::to_string(c.cap));
    std::string body;
    for (std::size_t i = 0; i < c.body_size; ++i) {
      body += static_cast<char>('a' + i % 26);
    }
    LoopbackServer server;
    server.answer(500, "Internal Server Error", body);
    HttpSettings settings;
    settings.max_body_bytes = c.cap;
    const Result<HttpResponse> response = http_post(server.base_url() + "/x", {}, "{}", settings);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 500);
    // A cut at the cap is the client's own choice, not a broken transfer.
    EXPECT_TRUE(response->body_complete) << response->error;
    const Result<std::string> read = response->full_body();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), body.substr(0, c.cap));
  }
}

TEST(HttpPostTest, BrokenTransferIsNotMistakenForTheCap) {
  LoopbackServer server;
  server.answer_then_cut(500, "Internal Server Error", "part");
  const Result<HttpResponse> response = http_post(server.base_url() + "/x", {}, "{}");
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_FALSE(response->full_body().ok());
  EXPECT_EQ(response->body, "part");
}

// Sets the process's proxy variables for the object's lifetime.
class ProxyVariables {
 public:
  explicit ProxyVariables(const std::string& proxy_url) {
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::string>>{{"http_proxy", proxy_url},
                                                          {"HTTP_PROXY", proxy_url},
                                                          {"https_proxy", proxy_url},
                                                          {"all_proxy", proxy_url},
                                                          {"no_proxy", "platform.korvel.test"}}) {
      saved_.emplace_back(name, environment_variable(name));
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ProxyVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

Result<std::vector<std::string>> one(std::string proxy) {
  return std::vector<std::string>{std::move(proxy)};
}

// The client's own reading of the proxy variables would disagree with the desktop's settings,
// which the lookup stands for: the variables point at a proxy, and only the lookup counts.
TEST(HttpPostTest, TheLookupAloneChoosesTheWayOut) {
  LoopbackServer server;
  LoopbackProxy proxy(std::map<std::string, std::string>{{"platform.korvel.test", "127.0.0.1"},
                                                         {"127.0.0.1", "127.0.0.1"}});
  LoopbackProxy variables_proxy;
  const ProxyVariables variables(variables_proxy.url());
  static const struct {
    const char* name;
    const char* answer;  // nullptr: no lookup
    bool through_proxy;
  } cases[] = {
      {"no lookup", nullptr, false},
      {"lookup answers direct", "direct://", false},
      {"lookup names a proxy the variables exempt the host from", "proxy", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSettings settings;
    if (c.answer != nullptr) {
      const std::string answer = c.answer == std::string("proxy") ? proxy.url() : c.answer;
      settings.proxy = [answer](const std::string&, milliseconds) { return one(answer); };
    }
    const std::string url =
        (c.through_proxy ? "http://platform.korvel.test:" : "http://127.0.0.1:") +
        std::to_string(server.port()) + "/x";
    const std::size_t proxied_before = proxy.requests().size();
    const Result<HttpResponse> response = http_post(url, {}, "{}", settings);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(proxy.requests().size() - proxied_before, c.through_proxy ? 1u : 0u);
  }
  EXPECT_TRUE(variables_proxy.requests().empty());
  EXPECT_EQ(server.requests().size(), 3u);
}

// Settings may change while the program runs: every request asks anew, with its own address,
// and gets at most the time that the request itself may take.
TEST(HttpPostTest, TheLookupIsAskedForEveryRequest) {
  LoopbackServer server;
  LoopbackProxy proxy(std::map<std::string, std::string>{{"127.0.0.1", "127.0.0.1"}});
  std::vector<std::pair<std::string, milliseconds>> asked;
  std::vector<std::string> answers = {"direct://", proxy.url(), "direct://"};
  HttpSettings settings{milliseconds(4000), milliseconds(3000)};
  settings.proxy = [&](const std::string& url, milliseconds limit) {
    asked.emplace_back(url, limit);
    return one(answers[asked.size() - 1]);
  };
  const std::vector<std::string> paths = {"/a", "/b", "/c"};
  for (const std::string& path : paths) {
    ASSERT_TRUE(http_post(server.base_url() + path, {}, "{}", settings).ok()) << path;
  }
  ASSERT_EQ(asked.size(), 3u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(asked[i].first, server.base_url() + paths[i]);
    EXPECT_EQ(asked[i].second, milliseconds(3000));
  }
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].request.target, server.base_url() + "/b");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpPostTest, AFailedLookupIsTheClientsError) {
  LoopbackServer server;
  HttpSettings settings;
  settings.proxy = [](const std::string&, milliseconds) -> Result<std::vector<std::string>> {
    return failure("resolver unavailable");
  };
  const Result<HttpResponse> response = http_post(server.base_url() + "/x", {}, "{}", settings);
  ASSERT_FAILURE(response, "Proxy lookup failed: resolver unavailable");
  EXPECT_TRUE(server.requests().empty());
}

// The caller hears once that the request is out, and never for a request no one received.
TEST(HttpPostTest, TellsOnceWhenTheRequestHasGoneOut) {
  LoopbackServer server;
  testing::RefusingPort refusing;
  struct Case {
    const char* name;
    std::string url;
    int expected_calls;
  } cases[] = {
      {"answered", server.base_url() + "/x", 1},
      {"refused", refusing.base_url() + "/x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    HttpSettings settings;
    settings.on_request_sent = [&] { ++calls; };
    (void)http_post(c.url, {}, std::string(100 * 1024, 'x'), settings);
    EXPECT_EQ(calls, c.expected_calls);
  }
}

}  // namespace
}  // namespace korvel
