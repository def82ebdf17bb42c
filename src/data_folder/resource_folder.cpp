/*
 * Works out the data folder from the running program's own path, as the /proc/self/exe link gives
 * it.
 */
#include "data_folder/resource_folder.h"

#include <system_error>

#include "config/settings.h"

namespace korvel {

std::filesystem::path resource_folder_for(const std::filesystem::path& executable) {
  // lexically_normal folds any ".." as text, without asking the file system.
  return (executable.parent_path() / settings::kResourceFolderFromBinaryFolder).lexically_normal();
}

std::optional<std::filesystem::path> current_resource_folder() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) {
    return std::nullopt;
  }
  return resource_folder_for(executable);
}

}  // namespace korvel
