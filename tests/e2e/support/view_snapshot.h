#pragma once

#include <filesystem>

typedef struct _WebKitWebView WebKitWebView;

namespace korvel::testing {

// Writes what `view` shows now as a PNG at `file`, running the event loop until the engine has
// drawn it (at most a few seconds). Returns whether the file was written.
bool save_view_snapshot(WebKitWebView* view, const std::filesystem::path& file);

}  // namespace korvel::testing
