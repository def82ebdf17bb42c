#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/app_config.h"
#include "page/asset_table.h"

namespace korvel {

// The start of the failure of a packed file that cannot be decompressed; "<key>: <cause>"
// follows.
inline constexpr char kDecompressAssetFailedPrefix[] = "Failed to decompress asset ";
// The start of the failure for an address that names no packed file; the path follows.
inline constexpr char kAssetNotFoundPrefix[] = "Asset not found: ";

struct AssetResponse {
  std::string key;  // the table entry that answered
  std::string content_type;
  std::string body;  // decompressed
  // The header value of the page's security policy; set for page documents (keys ending in
  // ".html") only.
  std::optional<std::string> content_security_policy;
};

// Answers the page scheme's requests from the packed page.
//
// Decompressed files are cached on first use: the whole page is a few hundred kilobytes and the
// document and its script are asked for at every reload, so each file is decompressed once per
// run. serve() may be called from any thread.
class AssetServer {
 public:
  // REQUIRES: the data `table` refers to outlives the server. `content_security_policy_base_url`
  // is the platform origin named by the page's policy. `document_root_class`, when not empty, is
  // added to the root element of every page document served (how the page learns what it is
  // drawn on, see page_root_class()).
  AssetServer(const AssetTable& table, std::string content_security_policy_base_url,
              std::string document_root_class = {});

  // The answer for a requested path. The query and fragment are dropped; "" and "/" mean
  // "/index.html"; a path that is not a key is tried with ".html" and then "/index.html" added,
  // and finally "/index.html" answers. Fails only when the table has no "/index.html" to fall
  // back on or the packed data is corrupt.
  Result<AssetResponse> serve(std::string_view request_path) const;

 private:
  Result<std::shared_ptr<const std::string>> decompressed(const AssetFile& file) const;

  AssetTable table_;
  SecurityPolicy policy_;
  std::string document_root_class_;
  std::map<std::string_view, const AssetFile*, std::less<>> files_by_key_;
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string_view, std::shared_ptr<const std::string>> cache_;
};

// The content type for a key by its file ending; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view key);

// The bytes of a whole Brotli stream. Fails on corrupt or truncated data.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace korvel
