#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvel {

struct PackedFile {
  std::string key;         // "/" + path relative to the packed folder, forward slashes
  std::string compressed;  // Brotli stream
  std::size_t original_size;
};

struct PackedDocument {
  std::string key;
  std::vector<std::string> digests;  // policy sources, one per script element
};

struct PackedAssets {
  std::vector<PackedFile> files;  // sorted by key
  std::vector<std::string> common_digests;
  std::vector<PackedDocument> documents;  // every ".html" file, sorted by key
};

// Packs every regular file below `folder`, recursively: each is compressed with Brotli, and each
// page document (".html") has the digests of its script elements recorded. Every file in
// `common_digest_files` is hashed whole into the common digest list, in the order given. The
// result depends only on the files' names and contents.
Result<PackedAssets> pack_folder(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& common_digest_files);

}  // namespace korvel
