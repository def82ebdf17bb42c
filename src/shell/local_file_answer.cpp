/*
 * Decides on the requester before anything touches the disk, then resolves the path against the
 * allowed roots, then reads the file. A failure at one step ends the answer there, so the later
 * steps can rely on the earlier ones.
 */
#include "shell/local_file_answer.h"

#include <string>
#include <system_error>

#include "base/file_io.h"
#include "config/app_config.h"
#include "shell/window.h"

namespace korvel {

bool may_use_local_files(const LocalFileRequester& requester) {
  return requester.window_label == kMainWindowLabel && !requester.redirected_load &&
         requester.shown_document.starts_with(kPageRoot);
}

Result<AssetResponse> local_file_answer(const std::filesystem::path& requested,
                                        const std::vector<std::filesystem::path>& allowed_roots,
                                        const LocalFileRequester& requester) {
  if (!may_use_local_files(requester)) {
    // In the words resolve_scoped_file uses for a path that is not there.
    return failure(kCannotOpenPrefix + requested.string() + ": " +
                   std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path file,
                          resolve_scoped_file(requested, allowed_roots));
  // Reads the path that the scope check returned, not `requested`, so the file opened and the type
  // derived from its name belong to the path that was checked.
  KORVEL_ASSIGN_OR_RETURN(std::string content, read_whole_file(file));
  AssetResponse answer;
  answer.body = std::move(content);
  answer.content_type = content_type_for(file.string());
  return answer;
}

}  // namespace korvel
