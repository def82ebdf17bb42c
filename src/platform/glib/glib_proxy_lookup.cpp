#include "platform/glib/glib_proxy_lookup.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvel::glib {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// What the asynchronous lookup hands back.
struct Answer {
  bool done = false;
  char** proxies = nullptr;
  GError* error = nullptr;

  ~Answer() {
    g_strfreev(proxies);
    if (error != nullptr) {
      g_error_free(error);
    }
  }
};

void on_lookup_done(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  answer->proxies =
      g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &answer->error);
  answer->done = true;
}

gboolean on_time_out(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Runs one asynchronous lookup on a main context private to this call, so that a worker thread
// can wait for it with a time limit and no other thread's loop is involved. A resolver that
// hangs (a proxy auto-configuration script that never loads) is cancelled at the limit. Its
// callback can only run while this call iterates the context, so a late answer never reaches
// the finished call's `answer`: it stays queued on the abandoned context.
Result<std::vector<std::string>> lookup_with_limit(GProxyResolver* resolver, const std::string& url,
                                                   std::chrono::milliseconds limit) {
  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  std::unique_ptr<GCancellable, ObjectUnref> cancellable(g_cancellable_new());
  g_main_context_push_thread_default(context.get());
  Answer answer;
  g_proxy_resolver_lookup_async(resolver, url.c_str(), cancellable.get(), on_lookup_done, &answer);
  bool timed_out = false;
  GSource* timer = g_timeout_source_new(
      static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, G_MAXINT)));
  g_source_set_callback(timer, on_time_out, &timed_out, nullptr);
  g_source_attach(timer, context.get());
  while (!answer.done && !timed_out) {
    g_main_context_iteration(context.get(), TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  if (!answer.done) {
    g_cancellable_cancel(cancellable.get());
  }
  g_main_context_pop_thread_default(context.get());
  if (!answer.done) {
    return failure("no answer within " + std::to_string(limit.count()) + " ms");
  }
  if (answer.proxies == nullptr) {
    return failure(answer.error != nullptr ? answer.error->message : "no answer");
  }
  std::vector<std::string> proxies;
  for (char** proxy = answer.proxies; *proxy != nullptr; ++proxy) {
    proxies.emplace_back(*proxy);
  }
  return proxies;
}

}  // namespace

ProxyLookup make_glib_proxy_lookup() {
  return make_glib_proxy_lookup(g_proxy_resolver_get_default());
}

ProxyLookup make_glib_proxy_lookup(GProxyResolver* resolver) {
  std::shared_ptr<GProxyResolver> held(G_PROXY_RESOLVER(g_object_ref(resolver)), ObjectUnref());
  return [held](const std::string& url, std::chrono::milliseconds limit) {
    return lookup_with_limit(held.get(), url, limit);
  };
}

}  // namespace korvel::glib
