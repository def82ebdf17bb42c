/*
 * Resolves the requested path against the allowed roots before anything is read, then takes both
 * the content and the content type from the resolved path, not from the requested one.
 */
#include "shell/local_file_answer.h"

#include "base/file_io.h"
#include "config/app_config.h"

namespace korvel {

Result<AssetResponse> local_file_answer(const std::filesystem::path& requested,
                                        const std::vector<std::filesystem::path>& allowed_roots) {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path file,
                          resolve_scoped_file(requested, allowed_roots));
  KORVEL_ASSIGN_OR_RETURN(std::string content, read_whole_file(file));
  AssetResponse answer;
  answer.body = std::move(content);
  answer.content_type = content_type_for(file.string());
  return answer;
}

}  // namespace korvel
