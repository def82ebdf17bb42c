#pragma once

#include <gio/gio.h>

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

}  // namespace korvel::glib
