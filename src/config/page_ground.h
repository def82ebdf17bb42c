#pragma once

#include <optional>
#include <string_view>

#include "config/app_config.h"

namespace korvel {

// What the web view paints under the page at `address`: the window's configured ground for the
// program's own pages (the packed dashboard and its failure page, dark, which are drawn for it),
// and nothing, the engine's default white, for every other page. Most of the web sets no
// background and relies on that white canvas: its default black text on the dashboard's dark
// ground would be unreadable.
std::optional<std::string_view> page_ground(std::string_view address, const WindowConfig& config);

}  // namespace korvel
