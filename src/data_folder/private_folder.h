#pragma once

#include <filesystem>

#include "base/result.h"

namespace korvel {

// Makes `folder` a folder that only its owner can enter: missing folders on the way are created
// with mode 0700 whatever the umask (as the XDG base directories ask), and `folder` itself, when
// it already exists with any access for the group or others, is set back to 0700. Folders above
// it that already exist are left as they are. The failure text is the system's description.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace korvel
