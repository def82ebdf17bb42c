// The platform client's way out as GLib's proxy resolver gives it, configured as a learner's
// machine would be: through the proxy variables of the environment, or through the desktop's
// settings (a memory settings backend here). Each case runs in a probe process of its own.
#include "platform/glib/glib_proxy_lookup.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_run.h"
#include "support/loopback_proxy.h"
#include "support/loopback_server.h"
#include "support/platform_request.h"

namespace korvel {
namespace {

using testing::ChildRun;
using testing::LoopbackProxy;
using testing::LoopbackServer;
using testing::ProxiedRequest;
using testing::RecordedRequest;
using testing::RefusingPort;

using Lines = std::vector<std::string>;

// What the probe prints for an accepted sync. The tests compare whole vectors, so the order counts
// and one extra or missing line fails them.
const Lines kSyncAccepted = {"Syncing 60 seconds of time data", "Bulk time update successful"};
// The second line ends in a colon and a space with nothing after them. The comparison is exact, so
// the trailing space must stay.
const Lines kHeartbeatAccepted = {"Sending heartbeat for device: dev-1", "Heartbeat successful: "};
// Compared with the received body as plain text, not as parsed JSON, so the key order and the lack
// of spaces matter. The numbers agree with each other: 160 - 100 gives the duration of 60, which
// as the only session is also the total.
const std::string kSyncBody =
    R"({"device_id":"dev-1","last_sync":5,"sessions":[{"duration":60,"end_time":160,"start_time":100}],"total_time":60})";
const std::string kHeartbeatBody = R"({"device_id":"dev-1","timestamp":1700000000000})";
// A space, an @ and a second colon are in there on purpose. Basic credentials are split at the
// first colon, so the later one belongs to the password, and a client that built a proxy URL from
// these without escaping them would send something else.
const std::string kAuthorization = "Basic dXMgZXI6cEBzczp3";  // "us er:p@ss:w"

// Nothing of the test's own environment reaches the probe but what it needs to run; the
// settings backend is always the memory one, so no desktop's real settings take part.
ChildRun run_probe(const std::vector<std::string>& steps, std::vector<std::string> environment) {
  std::vector<std::string> argv = {KORVEL_GLIB_PROXY_PROBE};
  argv.insert(argv.end(), steps.begin(), steps.end());
  environment.push_back("PATH=/usr/bin:/bin");
  environment.push_back("GSETTINGS_BACKEND=memory");
  // HOME is passed on only when it is set, since getenv gives null otherwise and a null pointer
  // must not be added to a string.
  if (const char* home = std::getenv("HOME")) {
    environment.push_back(std::string("HOME=") + home);
  }
  ChildRun run = testing::run_child(argv, environment, std::chrono::seconds(60));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The run is
  // returned even when the probe failed, so callers still check the number of lines before they
  // index them.
  EXPECT_TRUE(run.exited && run.exit_code == 0) << "probe failed, exit code " << run.exit_code;
  return run;
}

// The host is a name under the reserved .test domain, which public DNS does not resolve. A request
// to it can therefore arrive only if the proxy passes it on, and a direct attempt fails.
std::string platform_url(const LoopbackServer& server) {
  return "http://platform.korvel.test:" + std::to_string(server.port());
}

// Steps for the probe, in groups of four: the word set, the schema, the key and the value. Values
// are in GVariant text form, so a string carries its own single quotes while the port is a bare
// number.
std::vector<std::string> manual_proxy_settings(std::uint16_t port) {
  return {"set", "org.gnome.system.proxy",      "mode", "'manual'",
          "set", "org.gnome.system.proxy.http", "host", "'127.0.0.1'",
          "set", "org.gnome.system.proxy.http", "port", std::to_string(port)};
}

// The first list is taken by value and extended, so the caller's own list stays as it was and
// calls can be nested.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Expects exactly one sync followed by one heartbeat, so the server and the proxy must be new for
// each run. A failed ASSERT here leaves only this helper, and the calling test goes on after it.
void expect_exchanges_through(const ChildRun& run, const LoopbackServer& server,
                              const LoopbackProxy& proxy) {
  EXPECT_EQ(run.lines, joined(kSyncAccepted, kHeartbeatAccepted));
  const std::vector<RecordedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  const std::string authority = "platform.korvel.test:" + std::to_string(server.port());
  testing::expect_platform_request(received[0], "/zarn/bulk-time-update", authority);
  EXPECT_EQ(received[0].body, kSyncBody);
  testing::expect_platform_request(received[1], "/zarn/heartbeat", authority);
  EXPECT_EQ(received[1].body, kHeartbeatBody);
  const std::vector<ProxiedRequest> proxied = proxy.requests();
  ASSERT_EQ(proxied.size(), 2u);
  // A proxy is asked for plain HTTP with the full URL as the target, whereas the server's side is
  // checked above with the bare path. This difference shows that the client knew it was talking to
  // a proxy.
  EXPECT_EQ(proxied[0].request.target, platform_url(server) + "/zarn/bulk-time-update");
  EXPECT_EQ(proxied[1].request.target, platform_url(server) + "/zarn/heartbeat");
  std::cout << "[ figure ] requests seen by the proxy: " << proxied.size() << "\n";
}

TEST(GlibProxyLookupTest, ProxyVariablesOfTheEnvironmentLeadThroughTheProxy) {
  for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
    SCOPED_TRACE(variable);
    LoopbackServer server;
    LoopbackProxy proxy;
    const ChildRun run = run_probe({platform_url(server), "sync", "heartbeat"},
                                   {std::string(variable) + "=" + proxy.url()});
    expect_exchanges_through(run, server, proxy);
  }
}

TEST(GlibProxyLookupTest, HttpsProxyVariableLeadsThroughAConnectTunnel) {
  LoopbackServer server;
  LoopbackProxy proxy;
  const std::string authority = "platform.korvel.test:" + std::to_string(server.port());
  // http_proxy names another port, so a client that picked the wrong variable for an https address
  // would leave no request at the proxy and fail the count below.
  const ChildRun run = run_probe({"https://" + authority, "sync"},
                                 {"https_proxy=" + proxy.url(), "http_proxy=http://127.0.0.1:1"});
  ASSERT_EQ(run.lines.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open. The sync is expected to fail; what matters is how far it
  // got through the proxy.
  EXPECT_EQ(run.lines[1].rfind("Failed to sync time data: ", 0), 0u) << run.lines[1];
  const std::vector<ProxiedRequest> proxied = proxy.requests();
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0].request.method, "CONNECT");
  EXPECT_EQ(proxied[0].request.target, authority);
  ASSERT_FALSE(proxied[0].tunnel_start.empty());
  EXPECT_EQ(proxied[0].tunnel_start[0], '\x16') << "a TLS handshake record";
}

// Direct stays the default: with no proxy configured, or for a host that no_proxy exempts.
TEST(GlibProxyLookupTest, WithoutAProxyForTheAddressRequestsGoDirect) {
  static const struct {
    const char* name;
    bool proxy_variables;
  } cases[] = {
      {"nothing configured", false},
      {"host exempted by no_proxy", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    LoopbackProxy proxy(std::map<std::string, std::string>{{"127.0.0.1", "127.0.0.1"}});
    std::vector<std::string> environment;
    if (c.proxy_variables) {
      environment = {"http_proxy=" + proxy.url(), "no_proxy=127.0.0.1"};
    }
    // The server's own address is used instead of platform_url, whose name resolves only through
    // the proxy and would make each direct request fail.
    const ChildRun run = run_probe({server.base_url(), "sync", "heartbeat"}, environment);
    EXPECT_EQ(run.lines, joined(kSyncAccepted, kHeartbeatAccepted));
    EXPECT_EQ(server.requests().size(), 2u);
    // The server's count alone would not tell a direct request from a forwarded one; the proxy's
    // empty record does.
    EXPECT_TRUE(proxy.requests().empty());
  }
}

// The desktop's proxy, with credentials: they reach the proxy and appear in no printed line.
// The desktop's settings win over the environment's variables, as for the web view.
TEST(GlibProxyLookupTest, DesktopSettingsLeadThroughTheProxyWithItsCredentials) {
  LoopbackServer server;
  LoopbackProxy proxy;
  proxy.require_authorization(kAuthorization);
  // Stands in the environment as the wrong choice: if the variable won over the desktop's
  // settings, the requests would go to this port and the proxy would see none.
  RefusingPort dead;
  const std::vector<std::string> credentials = {
      "set", "org.gnome.system.proxy.http", "use-authentication",      "true",
      "set", "org.gnome.system.proxy.http", "authentication-user",     "'us er'",
      "set", "org.gnome.system.proxy.http", "authentication-password", "'p@ss:w'"};
  // The memory backend lives inside the probe's process, so the probe must make the settings
  // itself, and before the two requests that depend on them. XDG_CURRENT_DESKTOP makes GLib's
  // GNOME resolver consider itself responsible; without it the settings would not be consulted.
  const ChildRun run = run_probe(
      joined(
          joined({platform_url(server)}, joined(manual_proxy_settings(proxy.port()), credentials)),
          {"sync", "heartbeat"}),
      {"XDG_CURRENT_DESKTOP=GNOME", "http_proxy=" + dead.base_url()});
  // The exact comparison of the printed lines in here is also what shows that no credentials were
  // printed.
  expect_exchanges_through(run, server, proxy);
  for (const ProxiedRequest& proxied : proxy.requests()) {
    EXPECT_EQ(proxied.request.header("Proxy-Authorization"), kAuthorization);
  }
  // The credentials are meant for the proxy alone, so the platform's server must not receive them.
  for (const RecordedRequest& received : server.requests()) {
    EXPECT_EQ(received.header("Proxy-Authorization"), "");
  }
}

// Each request asks anew: a proxy switched on, then off, takes effect at the next request. The
// platform's name resolves only through the proxy, so the direct requests fail.
TEST(GlibProxyLookupTest, AChangedDesktopSettingAppliesToTheNextRequest) {
  LoopbackServer server;
  LoopbackProxy proxy;
  const ChildRun run =
      run_probe(joined(joined({platform_url(server), "sync"}, manual_proxy_settings(proxy.port())),
                       {"sync", "set", "org.gnome.system.proxy", "mode", "'none'", "heartbeat"}),
                {"XDG_CURRENT_DESKTOP=GNOME"});
  ASSERT_EQ(run.lines.size(), 6u);
  EXPECT_EQ(run.lines[1].rfind("Failed to sync time data: ", 0), 0u) << run.lines[1];
  EXPECT_EQ(run.lines[3], "Bulk time update successful");
  EXPECT_EQ(run.lines[5].rfind("Heartbeat error: ", 0), 0u) << run.lines[5];
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].request.target, platform_url(server) + "/zarn/bulk-time-update");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A resolver that answers the way a test needs: never (a proxy auto-configuration script that
// never loads) or with an error.
enum class Misbehaviour { kHangs, kFails };

// The parent must stay the first member, because GObject and the casts below treat a pointer to
// the object and a pointer to this struct as the same address.
struct OddResolver {
  GObject parent;
  Misbehaviour misbehaviour;
  GTask* held;  // the lookup that is never answered
};

struct OddResolverClass {
  GObjectClass parent_class;
};

// Declared ahead because the type definition below names it, while its body needs the lookup
// functions that come later.
void odd_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_TYPE_WITH_CODE(OddResolver, odd_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, odd_resolver_iface_init))

void odd_resolver_finalize(GObject* object) {
  g_clear_object(&reinterpret_cast<OddResolver*>(object)->held);
  G_OBJECT_CLASS(odd_resolver_parent_class)->finalize(object);
}

void odd_resolver_class_init(OddResolverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = odd_resolver_finalize;
}

void odd_resolver_init(OddResolver* resolver) {
  resolver->held = nullptr;
}

// The blocking lookup answers with an error text that no test expects, so a client that used it
// instead of the asynchronous one would be noticed.
gchar** odd_lookup(GProxyResolver*, const gchar*, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "not used");
  return nullptr;
}

void odd_lookup_async(GProxyResolver* object, const gchar*, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
  auto* resolver = reinterpret_cast<OddResolver*>(object);
  GTask* task = g_task_new(object, cancellable, callback, data);
  if (resolver->misbehaviour == Misbehaviour::kFails) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "resolver broke");
    // The task keeps itself alive until its callback has run, so the reference from g_task_new can
    // be given up straight away.
    g_object_unref(task);
    return;
  }
  g_clear_object(&resolver->held);
  // The reference from g_task_new moves into the resolver. The task stays alive but never returns,
  // so its callback is never called and only the caller's own time limit can end the wait.
  resolver->held = task;
}

gchar** odd_lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
  return static_cast<gchar**>(g_task_propagate_pointer(G_TASK(result), error));
}

void odd_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->lookup = odd_lookup;
  iface->lookup_async = odd_lookup_async;
  iface->lookup_finish = odd_lookup_finish;
}

// Asks `lookup` on a thread of its own, as the sync and heartbeat workers do.
Result<std::vector<std::string>> look_up_on_a_worker(const ProxyLookup& lookup,
                                                     const std::string& url,
                                                     std::chrono::milliseconds limit) {
  std::optional<Result<std::vector<std::string>>> answer;
  // Joining at once keeps the captured references valid and makes the answer safe to read
  // afterwards. Meanwhile this thread is blocked and runs no event loop, so the lookup has to get
  // its answer without it.
  std::thread([&] { answer.emplace(lookup(url, limit)); }).join();
  return *answer;
}

TEST(GlibProxyLookupTest, AResolversAnswerComesBackToTheWorker) {
  const char* ignored[] = {"127.0.0.1", nullptr};
  GProxyResolver* resolver =
      g_simple_proxy_resolver_new("http://10.0.0.1:3128", const_cast<gchar**>(ignored));
  const ProxyLookup lookup = glib::make_glib_proxy_lookup(resolver);
  // The test gives up its reference before the first lookup, so the lookup has to hold one of its
  // own for as long as it exists.
  g_object_unref(resolver);
  static const struct {
    const char* url;
    std::vector<std::string> expected;
  } cases[] = {
      {"https://platform.korvel.test/zarn/heartbeat", {"http://10.0.0.1:3128"}},
      {"http://127.0.0.1:8080/zarn/heartbeat", {"direct://"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<std::vector<std::string>> answer =
        look_up_on_a_worker(lookup, c.url, std::chrono::seconds(5));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), c.expected);
  }
}

TEST(GlibProxyLookupTest, AResolverThatHangsOrFailsGivesAFailureInTime) {
  static const struct {
    Misbehaviour misbehaviour;
    const char* error;
  } cases[] = {
      {Misbehaviour::kHangs, "no answer within 300 ms"},
      {Misbehaviour::kFails, "resolver broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto* resolver = static_cast<OddResolver*>(g_object_new(odd_resolver_get_type(), nullptr));
    resolver->misbehaviour = c.misbehaviour;
    const ProxyLookup lookup = glib::make_glib_proxy_lookup(G_PROXY_RESOLVER(resolver));
    const auto started = std::chrono::steady_clock::now();
    const Result<std::vector<std::string>> answer = look_up_on_a_worker(
        lookup, "https://platform.korvel.test/zarn/heartbeat", std::chrono::milliseconds(300));
    // The limit is 300 ms; the bound of 2 seconds leaves room for a slow machine and still catches
    // a lookup that ignores its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    g_object_unref(resolver);
  }
}

}  // namespace
}  // namespace korvel
