#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "data_folder/app_data_dir.h"

namespace korvel {

// What the folders of the page's path facility are made of, read by the caller so that the rules
// stay plain functions.
struct FolderSources {
  HomeSources home;                               // HOME, user database, XDG_DATA_HOME
  std::optional<std::string> xdg_config_home;     // XDG_CONFIG_HOME
  std::optional<std::string> xdg_cache_home;      // XDG_CACHE_HOME
  std::optional<std::string> xdg_state_home;      // XDG_STATE_HOME
  std::optional<std::string> user_dirs_file;      // the text of <config>/user-dirs.dirs
  std::filesystem::path temp;                     // the system's temporary folder
  std::optional<std::filesystem::path> resource;  // the package's resource folder
};

// The folder named `name` on Linux, looked up in `sources`; nothing is created. The names are
// "appData" (the application-data folder), "appConfig", "appLocalData", "appCache", "appLog",
// "resource", "home", "temp", "config", "data", "localData", "cache", "state" and the user folders
// "desktop", "document", "download", "music", "picture", "public", "template", "video". An
// unknown name, or a folder whose sources are missing, is a failure.
Result<std::filesystem::path> linux_app_folder(std::string_view name, const FolderSources& sources);

// The sources of the running process.
FolderSources current_folder_sources();

}  // namespace korvel
