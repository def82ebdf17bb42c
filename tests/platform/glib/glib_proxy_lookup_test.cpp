// The platform client's way out as GLib's proxy resolver gives it, configured as a learner's
// machine would be: through the proxy variables of the environment, or through the desktop's
// settings (a memory settings backend here). Each case runs in a probe process of its own.
#include "platform/glib/glib_proxy_lookup.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform_client/heartbeat.h"
#include "platform_client/platform_client.h"
#include "support/child_run.h"
#include "support/expect_failure.h"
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

const Lines kSyncAccepted = {"Syncing 60 seconds of time data", "Bulk time update successful"};
const Lines kHeartbeatAccepted = {"Sending heartbeat for device: dev-1", "Heartbeat successful: "};
const std::string kSyncBody =
    R"({"device_id":"dev-1","last_sync":5,"sessions":[{"duration":60,"end_time":160,"start_time":100}],"total_time":60})";
const std::string kHeartbeatBody = R"({"device_id":"dev-1","timestamp":1700000000000})";
const std::string kAuthorization = "Basic dXMgZXI6cEBzczp3";  // "us er:p@ss:w"

// Nothing of the test's own environment reaches the probe but what it needs to run; the
// settings backend is always the memory one, so no desktop's real settings take part.
ChildRun run_probe(const std::vector<std::string>& steps, std::vector<std::string> environment) {
  std::vector<std::string> argv = {KORVEL_GLIB_PROXY_PROBE};
  argv.insert(argv.end(), steps.begin(), steps.end());
  environment.push_back("PATH=/usr/bin:/bin");
  environment.push_back("GSETTINGS_BACKEND=memory");
  if (const char* home = std::getenv("HOME")) {
    environment.push_back(std::string("HOME=") + home);
  }
  ChildRun run = testing::run_child(argv, environment, std::chrono::seconds(60));
  EXPECT_TRUE(run.exited && run.exit_code == 0) << "probe failed, exit code " << run.exit_code;
  return run;
}

std::string platform_url(const LoopbackServer& server) {
  return "http://platform.korvel.test:" + std::to_string(server.port());
}

std::vector<std::string> manual_proxy_settings(std::uint16_t port) {
  return {"set", "org.gnome.system.proxy",      "mode", "'manual'",
          "set", "org.gnome.system.proxy.http", "host", "'127.0.0.1'",
          "set", "org.gnome.system.proxy.http", "port", std::to_string(port)};
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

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
  const ChildRun run = run_probe({"https://" + authority, "sync"},
                                 {"https_proxy=" + proxy.url(), "http_proxy=http://127.0.0.1:1"});
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_THAT(run.lines[1], ::testing::StartsWith(kSyncFailedPrefix));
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
    const ChildRun run = run_probe({server.base_url(), "sync", "heartbeat"}, environment);
    EXPECT_EQ(run.lines, joined(kSyncAccepted, kHeartbeatAccepted));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(proxy.requests().empty());
  }
}

// The desktop's proxy, with credentials: they reach the proxy and appear in no printed line.
// The desktop's settings win over the environment's variables, as for the web view.
TEST(GlibProxyLookupTest, DesktopSettingsLeadThroughTheProxyWithItsCredentials) {
  LoopbackServer server;
  LoopbackProxy proxy;
  proxy.require_authorization(kAuthorization);
  RefusingPort dead;
  const std::vector<std::string> credentials = {
      "set", "org.gnome.system.proxy.http", "use-authentication",      "true",
      "set", "org.gnome.system.proxy.http", "authentication-user",     "'us er'",
      "set", "org.gnome.system.proxy.http", "authentication-password", "'p@ss:w'"};
  const ChildRun run = run_probe(
      joined(
          joined({platform_url(server)}, joined(manual_proxy_settings(proxy.port()), credentials)),
          {"sync", "heartbeat"}),
      {"XDG_CURRENT_DESKTOP=GNOME", "http_proxy=" + dead.base_url()});
  expect_exchanges_through(run, server, proxy);
  for (const ProxiedRequest& proxied : proxy.requests()) {
    EXPECT_EQ(proxied.request.header("Proxy-Authorization"), kAuthorization);
  }
  for (const RecordedRequest& received : server.requests()) {
    EXPECT_EQ(received.header("Proxy-Authorization"), "");
  }
}

// Proxy variables with credentials, well-formed or not, as people write them: nothing the probe
// writes, on standard output or error, its own lines or GLib's warnings, carries the user name
// or the password, whichever way the exchange ends.
TEST(GlibProxyLookupTest, NoCredentialOfAProxyVariableReachesAnyOutput) {
  const struct {
    const char* name;
    std::string proxy;  // {port}: the loopback proxy's
  } cases[] = {
      {"percent-encoded", "http://al%20ice:p%40ss%3Aw@127.0.0.1:{port}"},
      {"an unescaped @ and : in the password", "http://al ice:p@ss:w@127.0.0.1:{port}"},
      {"a space in the user name", "http://al ice:pss:w@127.0.0.1:{port}/"},
      {"a slash in the password", "http://alice:p/ss:w@127.0.0.1:{port}"},
      {"a port that is no number", "http://alice:p@ss:w@127.0.0.1:p@ss"},
      {"an IPv6 host", "http://alice:p@ss:w@[::1]:{port}"},
      {"no scheme", "alice:p@ss:w@127.0.0.1:{port}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    LoopbackProxy proxy;
    std::string variable = c.proxy;
    if (const std::size_t at = variable.find("{port}"); at != std::string::npos) {
      variable.replace(at, 6, std::to_string(proxy.port()));
    }
    const ChildRun run = run_probe({platform_url(server), "sync", "heartbeat"},
                                   {"http_proxy=" + variable, "G_MESSAGES_DEBUG=all"});
    ASSERT_FALSE(run.lines.empty());
    bool sync_ended = false;
    bool heartbeat_ended = false;
    for (const std::string& line : run.lines) {
      std::cout << "[ output ] " << line << "\n";
      sync_ended =
          sync_ended || line == kBulkUpdateSucceeded || line.starts_with(kSyncFailedPrefix);
      heartbeat_ended = heartbeat_ended || line.starts_with(kHeartbeatSucceededPrefix) ||
                        line.starts_with(kHeartbeatError);
      for (const char* secret :
           {"al ice", "al%20ice", "alice", "p@ss", "p%40ss", "ss:w", "ss%3A", "p/ss"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
    EXPECT_TRUE(sync_ended && heartbeat_ended) << "an exchange left no line";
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
  EXPECT_THAT(run.lines[1], ::testing::StartsWith(kSyncFailedPrefix));
  EXPECT_EQ(run.lines[3], kBulkUpdateSucceeded);
  EXPECT_THAT(run.lines[5], ::testing::StartsWith(kHeartbeatError));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].request.target, platform_url(server) + "/zarn/bulk-time-update");
  EXPECT_EQ(server.requests().size(), 1u);
}

// A resolver that answers the way a test needs: never until told (a proxy auto-configuration
// script that never loads, or loads late) or with an error.
enum class Misbehaviour { kHangs, kFails };

struct OddResolver {
  GObject parent;
  Misbehaviour misbehaviour;
  GPtrArray* held;  // the lookups not answered yet
};

struct OddResolverClass {
  GObjectClass parent_class;
};

void odd_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_TYPE_WITH_CODE(OddResolver, odd_resolver, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_PROXY_RESOLVER, odd_resolver_iface_init))

// Answers every lookup still held, late, with a list of one proxy.
void answer_held_lookups(OddResolver* resolver) {
  while (resolver->held->len > 0) {
    auto* task = static_cast<GTask*>(g_ptr_array_steal_index(resolver->held, 0));
    gchar** proxies = g_new0(gchar*, 2);
    proxies[0] = g_strdup("http://10.0.0.1:3128");
    g_task_return_pointer(task, proxies, reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_object_unref(task);
  }
}

void odd_resolver_finalize(GObject* object) {
  auto* resolver = reinterpret_cast<OddResolver*>(object);
  answer_held_lookups(resolver);
  g_ptr_array_unref(resolver->held);
  G_OBJECT_CLASS(odd_resolver_parent_class)->finalize(object);
}

void odd_resolver_class_init(OddResolverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = odd_resolver_finalize;
}

void odd_resolver_init(OddResolver* resolver) {
  resolver->held = g_ptr_array_new();
}

gchar** odd_lookup(GProxyResolver*, const gchar*, GCancellable*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "not used");
  return nullptr;
}

// The lookups whose task has been freed, counted by a weak reference on each.
std::atomic<int> g_freed_lookups{0};

void odd_lookup_async(GProxyResolver* object, const gchar*, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
  auto* resolver = reinterpret_cast<OddResolver*>(object);
  GTask* task = g_task_new(object, cancellable, callback, data);
  g_object_weak_ref(
      G_OBJECT(task), [](gpointer, GObject*) { ++g_freed_lookups; }, nullptr);
  if (resolver->misbehaviour == Misbehaviour::kFails) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "resolver broke");
    g_object_unref(task);
    return;
  }
  // Cancelling does not stop it, as a resolver stuck in a script does not notice.
  g_ptr_array_add(resolver->held, task);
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
  std::thread([&] { answer.emplace(lookup(url, limit)); }).join();
  return *answer;
}

TEST(GlibProxyLookupTest, AResolversAnswerComesBackToTheWorker) {
  const char* ignored[] = {"127.0.0.1", nullptr};
  GProxyResolver* resolver =
      g_simple_proxy_resolver_new("http://10.0.0.1:3128", const_cast<gchar**>(ignored));
  const ProxyLookup lookup = glib::make_glib_proxy_lookup(resolver);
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
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_FAILURE(answer, c.error);
    answer_held_lookups(resolver);  // late, after the worker gave up
    g_object_unref(resolver);
  }
}

// Waits up to two seconds for `count` lookups to have been freed.
bool freed_within_two_seconds(int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (g_freed_lookups.load() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return g_freed_lookups.load() >= count;
}

// A lookup that timed out is answered late, or never: its task and everything it holds are
// freed once the answer comes, and no more than a few unanswered lookups pile up meanwhile.
TEST(GlibProxyLookupTest, TimedOutLookupsAreFreedWhenAnsweredLateAndBoundedMeanwhile) {
  auto* resolver = static_cast<OddResolver*>(g_object_new(odd_resolver_get_type(), nullptr));
  resolver->misbehaviour = Misbehaviour::kHangs;
  const ProxyLookup lookup = glib::make_glib_proxy_lookup(G_PROXY_RESOLVER(resolver));
  const std::size_t unanswered_before = glib::unanswered_proxy_lookups();
  const int freed_before = g_freed_lookups.load();
  const std::size_t room = glib::kMaxUnansweredProxyLookups - unanswered_before;

  std::vector<std::string> errors;
  for (std::size_t i = 0; i < room + 4; ++i) {
    const Result<std::vector<std::string>> answer = look_up_on_a_worker(
        lookup, "https://platform.korvel.test/zarn/heartbeat", std::chrono::milliseconds(30));
    ASSERT_FALSE(answer.ok());
    errors.push_back(answer.error());
  }
  for (std::size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], i < room ? "no answer within 30 ms"
                                  : std::to_string(glib::kMaxUnansweredProxyLookups) +
                                        " earlier lookups are still unanswered");
  }
  EXPECT_EQ(resolver->held->len, room) << "the resolver was asked past the bound";
  EXPECT_EQ(glib::unanswered_proxy_lookups(), glib::kMaxUnansweredProxyLookups);

  // The late answers: each lookup is freed, and the room is there again.
  answer_held_lookups(resolver);
  EXPECT_TRUE(freed_within_two_seconds(freed_before + static_cast<int>(room)))
      << g_freed_lookups.load() - freed_before << " of " << room << " timed-out lookups freed";
  EXPECT_EQ(glib::unanswered_proxy_lookups(), unanswered_before);
  const Result<std::vector<std::string>> answer = look_up_on_a_worker(
      lookup, "https://platform.korvel.test/zarn/heartbeat", std::chrono::milliseconds(30));
  EXPECT_FAILURE(answer, "no answer within 30 ms");
  answer_held_lookups(resolver);
  g_object_unref(resolver);
  EXPECT_TRUE(freed_within_two_seconds(freed_before + static_cast<int>(room) + 1));
  std::cout << "[ figure ] timed-out lookups freed after their late answer: "
            << g_freed_lookups.load() - freed_before << "\n";
}

}  // namespace
}  // namespace korvel
