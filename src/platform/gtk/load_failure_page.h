#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvel::gtk {

// When the view's main frame fails to load a page of the platform at `base_url` (no network, a
// name that does not resolve, a refused connection, a time-out, a certificate that does not
// verify), the view shows the program's own failure page instead of the engine's bare one, with
// a way to try again and a way back to the dashboard. A load that was cancelled (replaced by
// another navigation, or stopped) and a failure anywhere but on the platform keep the engine's
// own handling.
void show_failure_page_for_platform_loads(WebKitWebView* view, std::string base_url);

}  // namespace korvel::gtk
