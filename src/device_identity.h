#pragma once

#include <functional>
#include <string>

#include "app_data_dir.h"
#include "device_info.h"
#include "machine_id.h"
#include "os_label.h"
#include "random_id.h"
#include "result.h"

namespace korvel {

// The outside world as the device identity sees it; tests replace single members.
// REQUIRES: every member is set.
struct DeviceIdentitySources {
  AppDataDirLookup data_dir = app_data_dir;
  std::function<Result<std::string>()> machine_id = system_machine_id;
  std::function<std::string()> random_id = random_device_id;
  std::function<std::string()> os_label = current_os_label;
};

// Describes this device. The identifier is the one kept in "device_id.txt" in the
// application-data folder when that file holds one; otherwise the machine identifier, or a new
// random one when the machine has none, which is then stored there without a newline. Without
// an application-data folder a new random identifier is used and nothing is read or stored.
// Never fails: every failing step falls back to the next source.
DeviceInfo get_device_info(const DeviceIdentitySources& sources = {});

}  // namespace korvel
