#pragma once

#include "page/asset_table.h"

namespace korvel {

// The page packed at build time. Defined in a source file that the packing tool generates (the
// library korvel_assets), so only programs that link that library may call it.
const AssetTable& embedded_asset_table();

}  // namespace korvel
