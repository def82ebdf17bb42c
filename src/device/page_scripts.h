#pragma once

#include <string>
#include <string_view>

#include "device/device_info.h"

// The scripts the native side hands to the main window. Each runs as a classic script in
// whatever document the window shows at that moment, so each one checks where it is.
namespace korvel {

// Carries the device's identity into the document: session storage, cookies, hidden form
// fields, root attributes and the headers of scripted requests, and emits "user-activity" on
// every input. Does its work only in the packed page and in documents of the origin of
// `platform_origin`, and adds the headers only to requests aimed there. Which document it runs
// in is read from `location.origin` and compared with both origins written in as literals,
// before the script touches anything a page could have replaced. A repeated run in the same
// document rewrites the identity but installs its wrappers, listeners, observer and timer once.
std::string device_injection_script(const DeviceInfo& device, std::string_view platform_origin);

// Sets the page globals `__ZARN_APP__` and `__APP_VERSION__`.
std::string_view app_markers_script();

// Emits "navigation-changed" with the new address when the document's address changes, found
// by a 100 ms comparison and by wrappers of the history's push-state and replace-state.
// A repeated run in the same document changes nothing.
std::string_view navigation_tracker_script();

}  // namespace korvel
