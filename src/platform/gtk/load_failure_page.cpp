#include "platform/gtk/load_failure_page.h"

#include <optional>

#include "page/failure_page.h"

namespace korvel::gtk {
namespace {

// Nothing when the failure is no failure of the network: a load cancelled by the user or
// replaced by another navigation, a navigation that a policy turned into a download or refused,
// a plug-in. Otherwise the learner's view of what went wrong.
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

const std::string& base_url_of(gpointer data) {
  return *static_cast<const std::string*>(data);
}

void show_failure_page(WebKitWebView* view, const char* failed_uri, LoadFailureReason reason) {
  const std::string address = failure_page_address(failed_uri, reason);
  webkit_web_view_load_uri(view, address.c_str());
}

// Only for the main frame: the view reports no failure of a subframe here.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failed_uri, GError* error,
                        gpointer base_url) {
  if (failed_uri == nullptr || !is_platform_address(failed_uri, base_url_of(base_url))) {
    return FALSE;
  }
  const std::optional<LoadFailureReason> reason = reason_for(error);
  if (!reason) {
    return FALSE;
  }
  show_failure_page(view, failed_uri, *reason);
  return TRUE;  // no error page of the engine's
}

// The certificate is never let through: the learner sees why, and the platform is tried again
// only when they ask.
gboolean on_load_failed_with_tls_errors(WebKitWebView* view, const char* failed_uri,
                                        GTlsCertificate*, GTlsCertificateFlags, gpointer base_url) {
  if (failed_uri == nullptr || !is_platform_address(failed_uri, base_url_of(base_url))) {
    return FALSE;
  }
  show_failure_page(view, failed_uri, LoadFailureReason::kTls);
  return TRUE;
}

}  // namespace

void show_failure_page_for_platform_loads(WebKitWebView* view, std::string base_url) {
  // One copy of the base URL for both handlers, freed with the view.
  auto* shared = new std::string(std::move(base_url));
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), shared);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   shared);
  g_object_set_data_full(G_OBJECT(view), "korvel-failure-page-base-url", shared,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace korvel::gtk
