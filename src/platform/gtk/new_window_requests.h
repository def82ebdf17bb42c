#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvel::gtk {

// Answers `view`'s requests for a new window as where_new_window_opens() decides for the
// platform at `base_url`: in the view itself, in the desktop's default browser (GIO's handler for
// the address's scheme), or not at all. The engine never opens a window of its own.
void open_new_window_requests(WebKitWebView* view, std::string base_url);

}  // namespace korvel::gtk
