#include "platform/gtk/new_window_requests.h"

#include <gio/gio.h>

#include "shell/new_window_rule.h"

namespace korvel::gtk {
namespace {

constexpr char kBaseUrlKey[] = "korvel-new-window-base-url";

void open_where_it_belongs(WebKitWebView* view, WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri != nullptr ? uri : "";
  const auto* base_url =
      static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kBaseUrlKey));
  switch (where_new_window_opens(address, *base_url,
                                 webkit_navigation_action_is_user_gesture(action))) {
    case NewWindowOpening::kInTheWindow:
      webkit_web_view_load_uri(view, address.c_str());
      break;
    case NewWindowOpening::kInTheBrowser: {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        // No browser to hand it to: the click does nothing, as it would with none installed.
        g_clear_error(&error);
      }
      break;
    }
    case NewWindowOpening::kNothing:
      break;
  }
}

// A link with a target asks here first; the engine never gets to make the window.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // Copied before the decision is answered, which may let the action go.
  WebKitNavigationAction* kept = webkit_navigation_action_copy(action);
  webkit_policy_decision_ignore(decision);
  open_where_it_belongs(view, kept);
  webkit_navigation_action_free(kept);
  return TRUE;
}

// A script's window.open asks here; the page gets no window object back, whatever happens.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  open_where_it_belongs(view, action);
  return nullptr;
}

}  // namespace

void open_new_window_requests(WebKitWebView* view, std::string base_url) {
  g_object_set_data_full(G_OBJECT(view), kBaseUrlKey, new std::string(std::move(base_url)),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace korvel::gtk
