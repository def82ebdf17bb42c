#include "platform/glib/glib_proxy_lookup.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/detached_thread.h"

namespace korvel::glib {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One lookup, shared by the worker that waits for it and the lookup thread that answers it;
// whichever lets go last frees it. A worker that stopped waiting has cancelled it.
struct Lookup {
  std::shared_ptr<GProxyResolver> resolver;
  std::string url;
  std::unique_ptr<GCancellable, ObjectUnref> cancellable{g_cancellable_new()};

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Result<std::vector<std::string>>> answer;
};

// The thread on which every lookup runs, with a main context of its own that it turns for the
// rest of the process. The resolver answers a lookup on the context it was started on; a late
// answer, after its worker gave up, is still taken and freed here, so no lookup is left with a
// context that nobody turns (the task and the context would hold each other for ever).
class LookupThread {
 public:
  static LookupThread& instance() {
    static LookupThread* thread = new LookupThread();  // lives as long as the process
    return *thread;
  }

  // False when kMaxUnanswered lookups are still waiting for their resolver: the resolver hangs,
  // and a further lookup would only add to what it holds.
  bool start(std::shared_ptr<Lookup> lookup) {
    {
      std::lock_guard lock(mutex_);
      if (unanswered_ >= kMaxUnanswered) {
        return false;
      }
      ++unanswered_;
    }
    auto* held = new std::shared_ptr<Lookup>(std::move(lookup));
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, begin, held, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
    return true;
  }

  std::size_t unanswered() {
    std::lock_guard lock(mutex_);
    return unanswered_;
  }

  static constexpr std::size_t kMaxUnanswered = kMaxUnansweredProxyLookups;

 private:
  LookupThread() : context_(g_main_context_new()) {
    start_detached_thread("proxy lookup", [context = context_] {
      g_main_context_push_thread_default(context);
      for (;;) {
        g_main_context_iteration(context, TRUE);
      }
    });
  }

  static gboolean begin(gpointer data) {
    auto* held = static_cast<std::shared_ptr<Lookup>*>(data);
    Lookup& lookup = **held;
    g_proxy_resolver_lookup_async(lookup.resolver.get(), lookup.url.c_str(),
                                  lookup.cancellable.get(), finish, held);
    return G_SOURCE_REMOVE;
  }

  static void finish(GObject* resolver, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Lookup>> held(static_cast<std::shared_ptr<Lookup>*>(data));
    GError* error = nullptr;
    char** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
    Result<std::vector<std::string>> answer = failure("no answer");
    if (proxies != nullptr) {
      std::vector<std::string> list;
      for (char** proxy = proxies; *proxy != nullptr; ++proxy) {
        list.emplace_back(*proxy);
      }
      answer = std::move(list);
    } else if (error != nullptr) {
      answer = failure(error->message);
    }
    g_strfreev(proxies);
    g_clear_error(&error);
    {
      std::lock_guard lock(instance().mutex_);
      --instance().unanswered_;
    }
    Lookup& lookup = **held;
    std::lock_guard lock(lookup.mutex);
    lookup.answer = std::move(answer);
    lookup.answered.notify_all();
  }

  GMainContext* context_;
  std::mutex mutex_;
  std::size_t unanswered_ = 0;
};

// A resolver that hangs (a proxy auto-configuration script that never loads) is cancelled at
// the limit; its answer, whenever it comes, goes nowhere but is freed.
Result<std::vector<std::string>> lookup_with_limit(const std::shared_ptr<GProxyResolver>& resolver,
                                                   const std::string& url,
                                                   std::chrono::milliseconds limit) {
  auto lookup = std::make_shared<Lookup>();
  lookup->resolver = resolver;
  lookup->url = url;
  if (!LookupThread::instance().start(lookup)) {
    return failure(std::to_string(LookupThread::kMaxUnanswered) +
                   " earlier lookups are still unanswered");
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->answered.wait_for(lock, std::max(limit, std::chrono::milliseconds(0)),
                                 [&] { return lookup->answer.has_value(); })) {
    lock.unlock();
    g_cancellable_cancel(lookup->cancellable.get());
    return failure("no answer within " + std::to_string(limit.count()) + " ms");
  }
  return std::move(*lookup->answer);
}

}  // namespace

ProxyLookup make_glib_proxy_lookup() {
  return make_glib_proxy_lookup(g_proxy_resolver_get_default());
}

ProxyLookup make_glib_proxy_lookup(GProxyResolver* resolver) {
  std::shared_ptr<GProxyResolver> held(G_PROXY_RESOLVER(g_object_ref(resolver)), ObjectUnref());
  return [held](const std::string& url, std::chrono::milliseconds limit) {
    return lookup_with_limit(held, url, limit);
  };
}

std::size_t unanswered_proxy_lookups() {
  return LookupThread::instance().unanswered();
}

}  // namespace korvel::glib
