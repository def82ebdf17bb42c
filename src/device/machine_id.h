#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvel {

// The value of the `"IOPlatformUUID" = "..."` line in the output of
// `ioreg -rd1 -c IOPlatformExpertDevice`, exactly as listed (case kept). Fails when the listing
// has no such line or its value is empty.
Result<std::string> parse_ioreg_platform_uuid(std::string_view ioreg_output);

#if !defined(__APPLE__)
// This installation's identifier derived from the systemd machine ID, as a lowercase
// 8-4-4-4-12 UUID. The machine ID itself is never reported: it is keyed with an application ID
// of our own, so the value cannot be linked to other programs' identifiers. Fails when the
// system has no machine ID.
Result<std::string> linux_machine_id();
#else
// The hardware UUID, read by running ioreg.
Result<std::string> macos_machine_id();
#endif

// The machine identifier provider of the platform the program was built for.
Result<std::string> system_machine_id();

}  // namespace korvel
