#include "platform/gtk/shown_document.h"

namespace korvel::gtk {
namespace {

constexpr char kShownDocumentKey[] = "korvel-shown-document";

ShownDocument* followed(WebKitWebView* view) {
  return static_cast<ShownDocument*>(g_object_get_data(G_OBJECT(view), kShownDocumentKey));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  ShownDocument* shown = followed(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      shown->redirected_load = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      shown->redirected_load = true;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* address = webkit_web_view_get_uri(view);
      shown->address = address != nullptr ? address : "";
      shown->redirected_load = false;
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      break;
  }
}

}  // namespace

void follow_shown_document(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), kShownDocumentKey, new ShownDocument(),
                         [](gpointer data) { delete static_cast<ShownDocument*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

ShownDocument shown_document(WebKitWebView* view) {
  ShownDocument* shown = followed(view);
  return shown != nullptr ? *shown : ShownDocument{};
}

}  // namespace korvel::gtk
