// What the device identity reads from outside the program: the stored identifier of
// device_id.txt, the system's os-release file, and the hardware listing of the system's device
// registry. The input's first byte picks the reader, the rest is the text it reads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "device/device_identity.h"
#include "device/machine_id.h"
#include "device/os_label.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  if (size == 0) {
    return 0;
  }
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      // A stored identifier either has a fault or can travel in a header as it is.
      if (!device_id_fault(text)) {
        KORVEL_FUZZ_CHECK(!text.empty() && text.size() <= kMaxDeviceIdBytes, std::string(text));
        KORVEL_FUZZ_CHECK(!has_ascii_control_character(text), std::string(text));
      }
      break;
    }
    case 1: {
      // The label travels in a header of every request and in the "Device Info: " line.
      const std::string label = linux_os_label(text, "Linux", "6.1.0");
      KORVEL_FUZZ_CHECK(!label.empty(), std::string(text));
      KORVEL_FUZZ_CHECK(!has_ascii_control_character(label), label + " from " + std::string(text));
      break;
    }
    default: {
      // The listing's value as it stands; the identity takes it only when it has no fault.
      const Result<std::string> uuid = parse_ioreg_platform_uuid(text);
      if (uuid) {
        KORVEL_FUZZ_CHECK(!uuid->empty() && text.find(*uuid) != std::string_view::npos, *uuid);
        if (!device_id_fault(*uuid)) {
          KORVEL_FUZZ_CHECK(!has_ascii_control_character(*uuid), *uuid);
        }
      }
      break;
    }
  }
  return 0;
}
