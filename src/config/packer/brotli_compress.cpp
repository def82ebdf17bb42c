#include "config/packer/brotli_compress.h"

#include <brotli/encode.h>

#include <algorithm>

namespace korvel {

Result<std::string> brotli_compress(std::string_view data) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(data.size());
  if (capacity == 0) {
    return failure("input of " + std::to_string(data.size()) + " bytes is too large for Brotli");
  }
  // The bound is not meant for tiny inputs; a few spare bytes cover the empty stream's header.
  capacity = std::max<std::size_t>(capacity, 16);
  std::string output(capacity, '\0');
  std::size_t size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(output.data()))) {
    return failure("Brotli compression failed");
  }
  output.resize(size);
  return output;
}

}  // namespace korvel
