#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The operating-system label and version for a macOS product version such as "14.5": the release
// name from the major and minor number followed by the version ("macOS Sonoma 14.5"). A version
// with fewer than two dot-separated parts, including an empty one (not readable), gives the
// system name and the version instead ("Darwin 11", "Darwin "). An empty `system_name` means the
// kernel reported none and is replaced by "Unknown".
std::string macos_os_label(std::string_view product_version, std::string_view system_name);

// The label on Linux: NAME and VERSION_ID of an os-release file joined by a space
// ("Debian GNU/Linux 12"), or NAME alone when the file has no VERSION_ID (rolling releases).
// Without the file, or without a non-empty NAME, the kernel's name and release as uname reports
// them ("Linux 6.1.0-18-amd64"); an empty `kernel_name` is replaced by "Unknown". A value with
// a control character (tab and DEL included) counts as not assigned: the label travels in a
// request header.
std::string linux_os_label(std::optional<std::string_view> os_release_text,
                           std::string_view kernel_name, std::string_view kernel_release);

// The label of the running system, queried anew at every call.
std::string current_os_label();

}  // namespace korvel
