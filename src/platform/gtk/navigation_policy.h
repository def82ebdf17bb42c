#pragma once

#include <webkit2/webkit2.h>

namespace korvel::gtk {

// Refuses, in any frame and in new windows alike, every navigation that is_refused_navigation()
// refuses: the view keeps its page.
void refuse_local_file_navigation(WebKitWebView* view);

}  // namespace korvel::gtk
