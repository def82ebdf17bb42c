#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "device/device_info.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace korvel {

// "navigation-changed": a new address may be a new document, so the device script goes in again.
AppEventHandler make_navigation_listener(std::weak_ptr<ShellWindow> window,
                                         std::optional<DeviceInfo> device,
                                         std::string platform_origin);

// "user-activity": records the time of the user's latest activity; nothing else changes.
AppEventHandler make_activity_listener(SharedTracking tracking, Clock clock = unix_now_secs);

}  // namespace korvel
