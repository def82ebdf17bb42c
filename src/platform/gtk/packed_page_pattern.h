#pragma once

#include <string>

#include "config/app_config.h"

namespace korvel::gtk {

// The address pattern that gives a user script or style sheet to the packed page alone, so that
// no platform page receives it.
inline std::string packed_page_pattern() {
  return std::string(kPageRoot) + "*";
}

}  // namespace korvel::gtk
