#include "page/asset_server.h"

#include <brotli/decode.h>

#include <utility>
#include <vector>

#include "page/root_class.h"

namespace korvel {
namespace {

constexpr std::string_view kDocumentKey = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The path part of a requested address: no query, no fragment, "/" for the document root.
std::string request_key(std::string_view request_path) {
  // Without "?" or "#" the search gives npos and substr() keeps the whole path; "/app.js?v=2#top"
  // becomes "/app.js".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") {
    return std::string(kDocumentKey);
  }
  std::string key(path);
  // The path is not empty here, so front() is valid. Table keys begin with a slash, so "app.js" is
  // looked up as "/app.js".
  if (key.front() != '/') {
    key.insert(key.begin(), '/');
  }
  return key;
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  };
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // Letter case counts, so "/LOGO.PNG" gets the fallback type. Each ending starts with its only
  // dot, so no ending can match inside another (".js" does not match "x.mjs") and the order of the
  // list does not matter.
  for (const auto& [ending, type] : kTypes) {
    if (ends_with(name, ending)) {
      return type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) {
    return failure("cannot create a Brotli decoder");
  }
  std::string output;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  while (true) {
    // No output buffer is offered, so the decoder keeps what it produces in its own memory until
    // the loop below takes it.
    std::size_t available_out = 0;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      // A size of 0 asks for as much as is ready. The chunk belongs to the decoder and lasts only
      // until its next call, so it is copied at once.
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      output.append(reinterpret_cast<const char*>(chunk), size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return failure("data after the end of the Brotli stream");
        }
        return output;
      // The whole input was handed over at the start, so a wish for more means that the stream
      // ends too early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return failure("truncated Brotli stream");
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;  // taken above
      case BROTLI_DECODER_RESULT_ERROR:
        return failure(std::string("corrupt Brotli stream (") +
                       BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
    }
  }
}

AssetServer::AssetServer(const AssetTable& table, std::string content_security_policy_base_url,
                         std::string document_root_class)
    : table_(table),
      policy_(content_security_policy(content_security_policy_base_url)),
      document_root_class_(std::move(document_root_class)) {
  // The index points into the array behind the table's span and its keys view the table's strings;
  // nothing is copied. For a duplicate key the first entry stays.
  for (const auto& file : table_.files) {
    files_by_key_.emplace(file.key, &file);
  }
}

Result<std::shared_ptr<const std::string>> AssetServer::decompressed(const AssetFile& file) const {
  {
    std::lock_guard lock(cache_mutex_);
    auto cached = cache_.find(file.key);
    if (cached != cache_.end()) {
      return cached->second;
    }
  }
  // Decompressed outside the lock: two first requests for one file at once both do the work,
  // which is cheaper than holding every other request back behind it.
  Result<std::string> body = brotli_decompress(file.brotli);
  if (!body) {
    return failure(kDecompressAssetFailedPrefix + std::string(file.key) + ": " + body.error());
  }
  auto shared = std::make_shared<const std::string>(std::move(body).value());
  std::lock_guard lock(cache_mutex_);
  return cache_.try_emplace(file.key, std::move(shared)).first->second;
}

Result<AssetResponse> AssetServer::serve(std::string_view request_path) const {
  const std::string path = request_key(request_path);
  const AssetFile* file = nullptr;
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string(kDocumentKey)}) {
    auto found = files_by_key_.find(candidate);
    if (found != files_by_key_.end()) {
      file = found->second;
      break;
    }
  }
  if (file == nullptr) {
    return failure(kAssetNotFoundPrefix + path);
  }

  KORVEL_ASSIGN_OR_RETURN(std::shared_ptr<const std::string> body, decompressed(*file));
  AssetResponse response{std::string(file->key), std::string(content_type_for(file->key)), *body,
                         std::nullopt};
  if (ends_with(file->key, ".html")) {
    // Only the root tag changes: the inline scripts, whose digests the policy lists, stay as
    // they were packed.
    response.body = with_root_class(response.body, document_root_class_);
    std::vector<std::string_view> digests(table_.common_digests.begin(),
                                          table_.common_digests.end());
    for (const auto& document : table_.document_digests) {
      if (document.key == file->key) {
        digests.insert(digests.end(), document.digests.begin(), document.digests.end());
      }
    }
    response.content_security_policy = render_security_policy(policy_, digests);
  }
  return response;
}

}  // namespace korvel
