#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "page/asset_server.h"

namespace korvel {

// What the shell knows of the document behind a request of the local-file scheme; none of it is
// the page's to say.
struct LocalFileRequester {
  std::string_view window_label;  // the window whose web view asked
  // The address of the document that the view's main frame shows (the last one committed).
  std::string_view shown_document;
  // Whether the view's load in progress, if any, was redirected on its way: a server's redirect
  // is not the shown document's own request.
  bool redirected_load = false;
};

// Whether the local-file scheme serves `requester`: only the packed page (a document of the page
// scheme) in the window "main", which is the only document the scheme is for.
bool may_use_local_files(const LocalFileRequester& requester);

// The local-file scheme's answer for the unescaped `requested` path: the file's content and type
// when `requester` may use the scheme and the file lies inside one of `allowed_roots`, or the
// text of the refusal. Any other requester gets the answer of a missing file, so that it cannot
// even tell which files exist. No security policy comes with the answer.
Result<AssetResponse> local_file_answer(const std::filesystem::path& requested,
                                        const std::vector<std::filesystem::path>& allowed_roots,
                                        const LocalFileRequester& requester);

}  // namespace korvel
