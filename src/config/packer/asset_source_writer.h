#pragma once

#include <string>

#include "config/packer/asset_packer.h"

namespace korvel {

// A C++ source file that defines korvel::embedded_asset_table() (declared in
// "embedded_assets.h") over `assets`: the compressed bytes as constant arrays, the keys and
// digests as string literals, in the order of `assets`.
std::string asset_table_source(const PackedAssets& assets);

}  // namespace korvel
