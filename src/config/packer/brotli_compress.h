#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvel {

// `data` as one Brotli stream (RFC 7932) at the highest quality with the standard window, so any
// decoder can read it. The output depends only on the input.
Result<std::string> brotli_compress(std::string_view data);

}  // namespace korvel
