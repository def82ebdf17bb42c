/*
 * Listens to the view's policy decisions and drops each navigation that is_refused_navigation()
 * rejects, leaving the others to WebKitGTK.
 */
#include "platform/gtk/navigation_policy.h"

#include "shell/navigation_rules.h"

namespace korvel::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are of another class and carry no navigation action, so the cast below
  // would fail for them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr || !is_refused_navigation(uri)) {
    return FALSE;  // the web view's own decision
  }
  // Ignoring cancels the navigation; TRUE stops further handlers from deciding again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void refuse_local_file_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace korvel::gtk
