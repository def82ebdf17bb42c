#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "page/asset_server.h"

namespace korvel {

// The local-file scheme's answer for the unescaped `requested` path: the file's content and type
// when it lies inside one of `allowed_roots`, or the text of the refusal. No security policy
// comes with it.
Result<AssetResponse> local_file_answer(const std::filesystem::path& requested,
                                        const std::vector<std::filesystem::path>& allowed_roots);

}  // namespace korvel
