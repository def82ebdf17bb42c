#pragma once

#include <webkit2/webkit2.h>

namespace korvel::gtk {

// The shell takes whatever another program drags onto `view`, so that the web view never sees
// it: left to itself, the web view would load a dropped file or link in place of the page. The
// drop is refused, and nothing is opened. Drags that start inside the page stay the page's own.
void take_file_drops(WebKitWebView* view);

}  // namespace korvel::gtk
