#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/output.h"
#include "base/result.h"
#include "data_folder/app_data_dir.h"
#include "device/device_info.h"
#include "device/machine_id.h"
#include "device/os_label.h"
#include "device/random_id.h"

namespace korvel {

inline constexpr char kDeviceIdFileName[] = "device_id.txt";
// The longest identifier used: it travels in a header of every request to the platform.
inline constexpr std::size_t kMaxDeviceIdBytes = 256;

// Why `identifier` cannot serve as the device identifier, or nothing when it can: it must be
// 1 to kMaxDeviceIdBytes bytes of UTF-8 text without control characters or line breaks, since
// a header value cannot carry those.
std::optional<std::string> device_id_fault(std::string_view identifier);

// The outside world as the device identity sees it; tests replace single members.
// REQUIRES: every member is set.
struct DeviceIdentitySources {
  AppDataDirLookup data_dir = app_data_dir;
  std::function<Result<std::string>()> machine_id = system_machine_id;
  std::function<std::string()> random_id = random_device_id;
  std::function<std::string()> os_label = current_os_label;
  LineSink out = stdout_sink();  // says why a stored or reported identifier is not used
};

// Describes this device. The identifier is the one kept in "device_id.txt" in the
// application-data folder when that file holds a usable one (see device_id_fault, after
// trimming whitespace); otherwise the machine identifier, or a new random one when the machine
// has none or reports an unusable one, which is then stored there without a newline. Without
// an application-data folder a new random identifier is used and nothing is read or stored.
// Never fails: every failing step falls back to the next source.
DeviceInfo get_device_info(const DeviceIdentitySources& sources = {});

}  // namespace korvel
