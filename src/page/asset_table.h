#pragma once

#include <span>
#include <string_view>

namespace korvel {

// One packed page file: its key ("/" + its path in the built page folder, forward slashes) and
// its bytes as a Brotli stream.
struct AssetFile {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

// The script digests recorded for one page document, as policy sources ("'sha256-...'").
struct DocumentDigests {
  std::string_view key;
  std::span<const std::string_view> digests;
};

// The packed page: constant data built into the program by the packing tool. The digests are
// added to the page's "script-src" when a page document is served: the common list first, then
// the document's own.
struct AssetTable {
  std::span<const AssetFile> files;
  std::span<const std::string_view> common_digests;
  std::span<const DocumentDigests> document_digests;
};

}  // namespace korvel
