#pragma once

#include <gio/gio.h>

#include <cstddef>

#include "platform_client/proxy_lookup.h"

namespace korvel::glib {

// The proxy lookup that the web view's network side uses too: GIO's default proxy resolver,
// which follows the desktop's proxy settings and, where the desktop has none, the proxy
// variables of the environment (http_proxy, https_proxy, no_proxy and their kin).
//
// REQUIRES: called on the thread that runs the main loop. The resolver is created here, once
// per process, and it hears of changed desktop settings through that thread's loop. The lookup
// itself may then be called from any thread.
ProxyLookup make_glib_proxy_lookup();

// The same lookup on the given resolver, which it keeps a reference to.
ProxyLookup make_glib_proxy_lookup(GProxyResolver* resolver);

// Lookups run on one thread of their own with a main context that it turns for good, so a
// lookup that timed out is still answered there and freed whenever its resolver answers. At
// most this many may wait for their resolver at once; a further lookup then fails at once.
inline constexpr std::size_t kMaxUnansweredProxyLookups = 8;

// The lookups started and not yet answered by their resolver, over all resolvers.
std::size_t unanswered_proxy_lookups();

}  // namespace korvel::glib
