#include "config/page_ground.h"

#include <string>

namespace korvel {

std::optional<std::string_view> page_ground(std::string_view address, const WindowConfig& config) {
  // The origin whole, up to its path: "korvel://localhost.example/" is no page of ours.
  const bool own = address.starts_with(kPageRoot) || address == kPageOrigin;
  if (!own || config.background.empty()) {
    return std::nullopt;
  }
  return config.background;
}

}  // namespace korvel
