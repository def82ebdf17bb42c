/*
 * Turns a folder of built page files into an in-memory PackedAssets value. pack_folder first
 * hashes the common digest files, then takes the sorted list from list_files and reads and
 * compresses each file in turn, also recording script digests for page documents. The first
 * failure abandons the run, so a caller never receives a partial result.
 */
#include "config/packer/asset_packer.h"

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "config/packer/brotli_compress.h"
#include "config/packer/script_digests.h"

namespace korvel {
namespace {

// The length test comes first because size() - 5 would wrap around for a shorter key. The match is
// case-sensitive: "/index.html" counts, "/INDEX.HTML" does not.
bool is_page_document(const std::string& key) {
  return key.size() >= 5 && key.compare(key.size() - 5, 5, ".html") == 0;
}

// Every regular file below `folder` with its key, sorted by key so that the output does not
// depend on the order in which the file system lists a folder.
Result<std::vector<std::pair<std::string, std::filesystem::path>>> list_files(
    const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return failure("Not a folder: " + folder.string());
  }
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::filesystem::recursive_directory_iterator it(folder, error);
  // A failed increment also ends the loop, so the check after it is what tells a broken listing
  // from a finished one.
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) {
      continue;
    }
    // Appended: GCC 12 at -O3 warns falsely (-Wrestrict, its bug 105329) about `"/" + std::string`.
    std::string key = "/";
    // With folder "dist", the file "dist/js/a.js" gets the key "/js/a.js"; generic_string keeps
    // the slashes forward on any platform.
    key += it->path().lexically_relative(folder).generic_string();
    files.emplace_back(std::move(key), it->path());
  }
  if (error) {
    return failure("Cannot list " + folder.string() + ": " + error.message());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

Result<PackedAssets> pack_folder(const std::filesystem::path& folder,
                                 const std::vector<std::filesystem::path>& common_digest_files) {
  PackedAssets packed;
  for (const auto& path : common_digest_files) {
    Result<std::string> content = read_whole_file(path);
    if (!content) {
      return failure("Cannot read " + path.string() + ": " + content.error());
    }
    packed.common_digests.push_back(script_digest_source(*content));
  }

  KORVEL_ASSIGN_OR_RETURN(auto files, list_files(folder));
  if (files.empty()) {
    return failure("No files to pack in " + folder.string());
  }
  for (auto& [key, path] : files) {
    Result<std::string> content = read_whole_file(path);
    if (!content) {
      return failure("Cannot read " + path.string() + ": " + content.error());
    }
    Result<std::string> compressed = brotli_compress(*content);
    if (!compressed) {
      return failure("Cannot compress " + path.string() + ": " + compressed.error());
    }
    // This must run before the push below, which moves the key away. The digests come from the
    // uncompressed text, as that is what a browser hashes.
    if (is_page_document(key)) {
      packed.documents.push_back(PackedDocument{key, document_script_digests(*content)});
    }
    packed.files.push_back(
        PackedFile{std::move(key), std::move(compressed).value(), content->size()});
  }
  return packed;
}

}  // namespace korvel
