#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvel::gtk {

// Follows which document `view`'s main frame shows, as the engine commits it: the address moves
// on only once a new document has replaced the old one, not when a load merely starts. Call once,
// before the view's first load.
void follow_shown_document(WebKitWebView* view);

struct ShownDocument {
  std::string address;           // "" before the first commit
  bool redirected_load = false;  // the load in progress was redirected on its way
};

// What follow_shown_document has seen of `view` so far.
ShownDocument shown_document(WebKitWebView* view);

}  // namespace korvel::gtk
