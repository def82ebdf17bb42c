// Sync and heartbeat when the only way to the platform is a proxy: the platform's name resolves
// only on the proxy's side, so a request that went direct could not reach it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform_client/heartbeat.h"
#include "platform_client/platform_client.h"
#include "support/line_collector.h"
#include "support/loopback_proxy.h"
#include "support/loopback_server.h"
#include "support/platform_request.h"
#include "support/silent_server.h"

namespace korvel {
namespace {

using std::chrono::milliseconds;
using testing::expect_platform_request;
using testing::LineCollector;
using testing::Lines;
using testing::LoopbackProxy;
using testing::LoopbackServer;
using testing::ProxiedRequest;
using testing::RefusingPort;
using testing::SilentServer;

const DeviceInfo kDevice{"dev-1", "desktop", "Debian GNU/Linux 12", "1.0.0"};
const LocalTimeData kRecord{"dev-1", {{100, 160, 60}}, 5, 60};
constexpr std::uint64_t kNow = 1700000000;

// One exchange with the platform and what a successful one sends and prints. A failed heartbeat
// prints its error line as the heartbeat loop does.
struct Exchange {
  const char* name;
  const char* path;
  const char* body;
  Lines success_lines;
  const char* failure_prefix;
  std::function<bool(const PlatformEndpoint&, const LineSink&)> run;
};

const std::vector<Exchange>& exchanges() {
  static const std::vector<Exchange> all = {
      {"sync",
       "/zarn/bulk-time-update",
       R"({"device_id":"dev-1","last_sync":5,"sessions":[{"duration":60,"end_time":160,"start_time":100}],"total_time":60})",
       {"Syncing 60 seconds of time data", "Bulk time update successful"},
       kSyncFailedPrefix,
       [](const PlatformEndpoint& endpoint, const LineSink& out) {
         return send_bulk_time_update(endpoint, kDevice, kRecord, out);
       }},
      {"heartbeat",
       "/zarn/heartbeat",
       R"({"device_id":"dev-1","timestamp":1700000000000})",
       {"Sending heartbeat for device: dev-1", "Heartbeat successful: "},
       kHeartbeatError,
       [](const PlatformEndpoint& endpoint, const LineSink& out) {
         const Status sent = send_heartbeat(endpoint, kDevice, kNow, out);
         if (!sent) {
           out(kHeartbeatError + sent.error());
         }
         return sent.ok();
       }},
  };
  return all;
}

std::string platform_authority(std::uint16_t port) {
  return "platform.korvel.test:" + std::to_string(port);
}

// A lookup that names `proxy_uri` for every address.
ProxyLookup always(std::string proxy_uri) {
  return [proxy_uri](const std::string&, milliseconds) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{proxy_uri};
  };
}

PlatformEndpoint endpoint(const std::string& base_url, ProxyLookup lookup,
                          milliseconds total = milliseconds(5000)) {
  HttpSettings http{milliseconds(2000), total};
  http.proxy = std::move(lookup);
  return {base_url, http};
}

TEST(PlatformClientProxyTest, ExchangesReachThePlatformThroughTheProxyWithTheExactWireFormat) {
  for (const Exchange& exchange : exchanges()) {
    SCOPED_TRACE(exchange.name);
    LoopbackServer server;
    LoopbackProxy proxy;
    const std::string base_url = "http://" + platform_authority(server.port());

    LineCollector direct_out;
    EXPECT_FALSE(exchange.run(endpoint(base_url, always(kDirectProxy)), direct_out.sink()))
        << "the platform's name must not resolve without the proxy";

    LineCollector out;
    EXPECT_TRUE(exchange.run(endpoint(base_url, always(proxy.url())), out.sink()));
    EXPECT_EQ(out.lines(), exchange.success_lines);
    const std::vector<testing::RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    expect_platform_request(received[0], exchange.path, platform_authority(server.port()));
    EXPECT_EQ(received[0].body, exchange.body);
    const std::vector<ProxiedRequest> proxied = proxy.requests();
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_EQ(proxied[0].request.method, "POST");
    EXPECT_EQ(proxied[0].request.target, base_url + exchange.path);
  }
}

// Credentials as they come in proxy addresses, well-formed or not: the right ones reach the
// proxy, and no printed line carries the user name or the password in any spelling, whether
// the exchange succeeds, the proxy refuses or the address cannot be used at all.
TEST(PlatformClientProxyTest, CredentialsReachTheProxyAndNoPrintedLine) {
  const std::string kAuthorization = "Basic dXMgZXI6cEBzczp3";  // "us er:p@ss:w"
  RefusingPort dead;
  enum class Outcome { kAccepted, kRefused, kUnusable };
  const struct {
    const char* name;
    const char* scheme;
    // The proxy address after "http://"; {port} stands for the proxy's port.
    std::string address;
    Outcome outcome;
    const char* unusable_text;  // the failure text for kUnusable
  } cases[] = {
      {"percent-encoded, as the desktop's settings write them", "http",
       "us%20er:p%40ss%3Aw@127.0.0.1:{port}", Outcome::kAccepted, ""},
      {"unescaped @ and : in the password, a space in the user name", "http",
       "us er:p@ss:w@127.0.0.1:{port}", Outcome::kAccepted, ""},
      {"unescaped, with the trailing slash of a proxy variable", "http",
       "us er:p@ss:w@127.0.0.1:{port}/", Outcome::kAccepted, ""},
      {"unescaped, through a CONNECT", "https", "us er:p@ss:w@127.0.0.1:{port}", Outcome::kRefused,
       ""},
      {"wrong password", "http", "us%20er:p%40ss%3Ax@127.0.0.1:{port}", Outcome::kRefused, ""},
      {"wrong password on a CONNECT", "https", "us%20er:p%40ss%3Ax@127.0.0.1:{port}",
       Outcome::kRefused, ""},
      {"a slash in the password that reads as a path", "http", "us er:p@ss/?#w@127.0.0.1:{port}",
       Outcome::kUnusable, "The proxy address cannot be used"},
      {"a slash in the password", "http", "us er:p/ss:w@127.0.0.1:{port}", Outcome::kRefused, ""},
      {"right credentials, dead proxy", "http", "us%20er:p%40ss%3Aw@127.0.0.1:{dead}",
       Outcome::kRefused, ""},
      {"IPv6 host where nothing listens", "http", "us er:p@ss:w@[::1]:{dead}", Outcome::kRefused,
       ""},
      {"a port that is no number", "http", "us er:p@ss:w@127.0.0.1:x8", Outcome::kUnusable,
       "The address of the proxy 127.0.0.1 cannot be used"},
      {"a port out of range", "http", "us er:p@ss:w@127.0.0.1:70000", Outcome::kUnusable,
       "The address of the proxy 127.0.0.1 cannot be used"},
      {"no host after the credentials", "http", "us er:p@ss:w@", Outcome::kUnusable,
       "The proxy address cannot be used"},
      {"a path after the host", "http", "us er:p@ss:w@127.0.0.1:{port}/p@ss", Outcome::kUnusable,
       "The proxy address cannot be used"},
      {"a space in the host", "http", "us er:p@ss:w@127.0 .0.1:{port}", Outcome::kUnusable,
       "The proxy address cannot be used"},
  };
  for (const auto& c : cases) {
    for (const Exchange& exchange : exchanges()) {
      SCOPED_TRACE(std::string(c.name) + ", " + exchange.name);
      LoopbackServer server;
      LoopbackProxy proxy;
      proxy.require_authorization(kAuthorization);
      std::string address = "http://" + c.address;
      for (const auto& [name, port] :
           {std::pair{"{port}", proxy.port()}, {"{dead}", dead.port()}}) {
        if (const std::size_t at = address.find(name); at != std::string::npos) {
          address.replace(at, std::string(name).size(), std::to_string(port));
        }
      }
      const std::string base_url =
          std::string(c.scheme) + "://" + platform_authority(server.port());
      LineCollector out;
      EXPECT_EQ(exchange.run(endpoint(base_url, always(address)), out.sink()),
                c.outcome == Outcome::kAccepted);
      const Lines lines = out.lines();
      if (c.outcome == Outcome::kAccepted) {
        EXPECT_EQ(lines, exchange.success_lines);
        ASSERT_EQ(proxy.requests().size(), 1u);
        EXPECT_EQ(proxy.requests()[0].request.header("Proxy-Authorization"), kAuthorization);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].header("Proxy-Authorization"), "");
      } else {
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), ::testing::StartsWith(exchange.failure_prefix));
        EXPECT_TRUE(server.requests().empty());
        if (c.outcome == Outcome::kUnusable) {
          EXPECT_NE(lines.back().find(c.unusable_text), std::string::npos) << lines.back();
          EXPECT_TRUE(proxy.requests().empty());
        }
      }
      for (const std::string& line : lines) {
        std::cout << "[ line ] " << line << "\n";
        for (const char* secret :
             {"us er", "us%20er", "p@ss", "p%40ss", "ss:w", "ss%3A", "ss/", "dXMgZXI6"}) {
          EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
      }
    }
  }
}

// No TLS server that the client trusts is at hand here, so the tunnel ends at the plain
// loopback server: what shows that HTTPS goes through CONNECT is the CONNECT itself, free of
// the device headers, and the TLS handshake that starts inside the tunnel.
TEST(PlatformClientProxyTest, HttpsTravelsThroughAConnectTunnel) {
  for (const Exchange& exchange : exchanges()) {
    SCOPED_TRACE(exchange.name);
    LoopbackServer server;
    LoopbackProxy proxy;
    LineCollector out;
    EXPECT_FALSE(exchange.run(
        endpoint("https://" + platform_authority(server.port()), always(proxy.url())), out.sink()));
    const Lines lines = out.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::StartsWith(exchange.failure_prefix));
    const std::vector<ProxiedRequest> proxied = proxy.requests();
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_EQ(proxied[0].request.method, "CONNECT");
    EXPECT_EQ(proxied[0].request.target, platform_authority(server.port()));
    EXPECT_EQ(proxied[0].request.header("X-Device-ID"), "");
    ASSERT_GE(proxied[0].tunnel_start.size(), 2u);
    EXPECT_EQ(proxied[0].tunnel_start[0], '\x16') << "a TLS handshake record";
    EXPECT_EQ(proxied[0].tunnel_start[1], '\x03');
  }
}

// Each proxy that is no way out ends the exchange with its failure line, and never later than
// the request's time limit (one second here), the proxy lookup's time included.
TEST(PlatformClientProxyTest, AFailingProxyGivesTheFailureLineWithinTheLimit) {
  const milliseconds kLimit(1000);
  LoopbackServer server;
  LoopbackProxy refusing_proxy;
  refusing_proxy.refuse();
  LoopbackProxy proxy_without_the_platform(std::map<std::string, std::string>{});
  RefusingPort closed;
  SilentServer stalling(SilentServer::Kind::kStalls);
  ASSERT_TRUE(stalling.ok());
  const ProxyLookup slow_lookup = [&](const std::string&, milliseconds) {
    std::this_thread::sleep_for(milliseconds(600));
    return Result<std::vector<std::string>>(std::vector<std::string>{stalling.url()});
  };
  const std::string http_url = "http://" + platform_authority(server.port());
  const std::string https_url = "https://" + platform_authority(server.port());
  const struct {
    const char* name;
    std::string base_url;
    ProxyLookup lookup;
  } cases[] = {
      {"connection refused", http_url, always(closed.base_url())},
      {"proxy never answers", http_url, always(stalling.url())},
      {"proxy never answers a CONNECT", https_url, always(stalling.url())},
      {"slow lookup, then a proxy that never answers", http_url, slow_lookup},
      {"proxy refuses the request", http_url, always(refusing_proxy.url())},
      {"proxy refuses the CONNECT", https_url, always(refusing_proxy.url())},
      {"proxy cannot reach the platform", http_url, always(proxy_without_the_platform.url())},
      {"proxy name unknown", http_url, always("http://proxy.korvel.test:3128")},
      {"lookup fails", http_url,
       [](const std::string&, milliseconds) -> Result<std::vector<std::string>> {
         return failure("no answer within 1000 ms");
       }},
      {"no proxy the client can use", http_url, always("ftp://127.0.0.1:21")},
  };
  for (const auto& c : cases) {
    for (const Exchange& exchange : exchanges()) {
      SCOPED_TRACE(std::string(c.name) + ", " + exchange.name);
      LineCollector out;
      const auto started = std::chrono::steady_clock::now();
      EXPECT_FALSE(exchange.run(endpoint(c.base_url, c.lookup, kLimit), out.sink()));
      const auto spent =
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
      const Lines lines = out.lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_THAT(lines.back(), ::testing::StartsWith(exchange.failure_prefix));
      EXPECT_LT(spent, kLimit + milliseconds(1500));
      std::cout << "[ figure ] " << c.name << ", " << exchange.name << ": failed after "
                << spent.count() << " ms: " << lines.back() << "\n";
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvel
