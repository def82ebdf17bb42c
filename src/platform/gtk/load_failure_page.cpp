#include "platform/gtk/load_failure_page.h"

#include <optional>

#include "shell/navigation_rules.h"

namespace korvel::gtk {
namespace {

// The engine's error as the learner's view of what went wrong; nothing when the failure is no
// failure of the network: a load cancelled by the user or replaced by another navigation, a
// navigation that a policy turned into a download or refused, a plug-in.
std::optional<LoadFailureReason> reason_for(const GError* error) {
  if (error == nullptr) {
    return LoadFailureReason::kOther;
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  if (error->domain == G_RESOLVER_ERROR) {
    return LoadFailureReason::kNameNotFound;
  }
  if (error->domain == G_TLS_ERROR) {
    return LoadFailureReason::kTls;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureReason::kRefused;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureReason::kTimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureReason::kOffline;
      default:
        break;
    }
  }
  return LoadFailureReason::kOther;
}

// Loads the failure page in place of the engine's own error page when the core asks for it.
gboolean show_failure_page_if_due(WebKitWebView* view, const char* failed_uri,
                                  std::optional<LoadFailureReason> reason) {
  if (failed_uri == nullptr) {
    return FALSE;
  }
  const std::optional<std::string> address = failure_page_instead_of(failed_uri, reason);
  if (!address) {
    return FALSE;
  }
  webkit_web_view_load_uri(view, address->c_str());
  return TRUE;  // no error page of the engine's
}

// Only for the main frame: the view reports no failure of a subframe here.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failed_uri, GError* error,
                        gpointer) {
  return show_failure_page_if_due(view, failed_uri, reason_for(error));
}

// The certificate is never let through, on the platform or anywhere else: the learner sees why,
// and the page is tried again only when they ask.
gboolean on_load_failed_with_tls_errors(WebKitWebView* view, const char* failed_uri,
                                        GTlsCertificate*, GTlsCertificateFlags, gpointer) {
  return show_failure_page_if_due(view, failed_uri, LoadFailureReason::kTls);
}

}  // namespace

void show_failure_page_for_failed_loads(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   nullptr);
}

}  // namespace korvel::gtk
