#pragma once

#include <webkit2/webkit2.h>

namespace korvel::gtk {

// A web context that keeps its cookies, storage and cache on disk in the engine's usual folders
// (the program's name below the user's data and cache folders), which are first created for
// their owner alone, or set back to that. Whatever the engine then creates inside stays out of
// other users' reach with them.
WebKitWebContext* new_web_context_in_private_folders();

}  // namespace korvel::gtk
