#include "config/page_ground.h"

#include <string>

namespace korvel {

std::optional<std::string_view> page_ground(std::string_view address, const WindowConfig& config) {
  const std::string own_pages = std::string(kPageOrigin) + "/";
  // The origin whole, up to its path: "korvel://localhost.example/" is no page of ours.
  const bool own = address.starts_with(own_pages) || address == kPageOrigin;
  if (!own || config.background.empty()) {
    return std::nullopt;
  }
  return config.background;
}

}  // namespace korvel
