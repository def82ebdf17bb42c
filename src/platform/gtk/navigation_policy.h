#pragma once

#include <webkit2/webkit2.h>

namespace korvel::gtk {

// Refuses every load of a local file through the "file" scheme, in any frame and in new windows
// alike: whatever asks for it (a dropped file, a link, a script), the view keeps its page. The
// program's own local-file scheme, with its scope check, is the only way to local files.
void refuse_local_file_navigation(WebKitWebView* view);

}  // namespace korvel::gtk
