#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Why a page of the platform could not be loaded, as far as the learner can act on it.
enum class LoadFailureReason {
  kOffline,       // no network at all
  kNameNotFound,  // the platform's host name did not resolve
  kRefused,       // the host answered but took no connection
  kTimedOut,      // no answer in time
  kTls,           // the secure connection could not be verified
  kOther,
};

// The packed page that the main window shows in place of the engine's bare error page.
inline constexpr char kFailurePageKey[] = "/offline.html";

// Whether `address` lies on the platform's origin `base_url` ("scheme://host[:port]", no path):
// same scheme, host and port, letter case and a spelled-out default port aside.
bool is_platform_address(std::string_view address, std::string_view base_url);

// The page-scheme address of the failure page for a load of `failed_address` that failed for
// `reason`. The failed address up to its path travels percent-encoded in the query; its query
// and fragment (a platform address's query carries the device's identifier, the token and the
// app signature) travel percent-encoded as the fragment, which the page keeps for "Try again"
// without showing it, and which is never sent in a request or a referrer. Percent-encoded, so
// that the page reads both back exactly and nothing in them can change the page's own address.
std::string failure_page_address(std::string_view failed_address, LoadFailureReason reason);

}  // namespace korvel
