#pragma once

#include <string>

namespace korvel {

// A new version-4 UUID from the system's random source: 36 characters, lowercase hexadecimal
// digits in groups of 8, 4, 4, 4 and 12 separated by "-".
std::string random_device_id();

}  // namespace korvel
