#pragma once

#include <webkit2/webkit2.h>

namespace korvel::gtk {

// When the view's main frame fails to load a page, of the platform or of any other site (no
// network, a name that does not resolve, a refused connection, a time-out, a certificate that
// does not verify), the view shows the program's own failure page instead of the engine's bare
// one, with a way back to the dashboard, and a way to try again for a platform page. A load that
// was cancelled (replaced by another navigation, or stopped) keeps the engine's own handling.
void show_failure_page_for_failed_loads(WebKitWebView* view);

}  // namespace korvel::gtk
