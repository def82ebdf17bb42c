#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "shell/app_folders.h"

namespace korvel {

// What the answers of the path facility depend on besides their arguments.
struct PathEnvironment {
  FolderSources folders;
  std::filesystem::path working_directory;  // where resolve starts from a relative path
};

// One action of the page's path facility. Paths are forward-slash texts and every action but
// resolve_directory is lexical: nothing is read from the disk and no link is followed.
//   resolve_directory {"directory": name}  -> the folder's absolute path (see linux_app_folder)
//   normalize {"path"}                     -> the normal form, "." for an empty path
//   join {"paths": [...]}                  -> the parts joined with "/" and normalised
//   resolve {"paths": [...]}               -> like join, restarting at the last absolute part,
//                                             below the working directory when none is absolute
//   dirname / basename / extname {"path"}  -> the parts of the last component, trailing
//                                             slashes ignored; basename drops an optional "ext"
//   is_absolute {"path"}                   -> true or false
// Answers carry no trailing slash except the root "/". A missing or mistyped argument and an
// unknown folder are failures.
Result<nlohmann::json> run_path_action(std::string_view action, const nlohmann::json& arguments,
                                       const PathEnvironment& environment);

// The environment of the running process.
PathEnvironment current_path_environment();

}  // namespace korvel
