#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace korvel {

// The page tells this failure apart; ui/src/lib/native-texts.ts spells it there.
inline constexpr char kNoAppDataDirError[] = "Could not determine app data directory";

// Where the home folder may come from, read by the caller so the rules stay plain functions.
struct HomeSources {
  std::optional<std::string> home_variable;       // HOME
  std::optional<std::string> user_database_home;  // the passwd entry of the current user
  std::optional<std::string> xdg_data_home;       // XDG_DATA_HOME, used on Linux only
};

// HOME when set and not empty, else the user database's entry when not empty.
std::optional<std::filesystem::path> resolve_home(const HomeSources& sources);

// Where the data home is below the home folder when XDG_DATA_HOME gives none.
inline constexpr char kDefaultDataHomeBelowHome[] = ".local/share";

// An XDG base folder: `variable` (XDG_DATA_HOME, XDG_CONFIG_HOME, ...) when it is absolute (the
// base-directory rules say a relative value must be ignored), else `default_below_home` below the
// home folder; nothing without either.
std::optional<std::filesystem::path> xdg_base_folder(
    const std::optional<std::string>& variable, const std::filesystem::path& default_below_home,
    const HomeSources& sources);

// $XDG_DATA_HOME/korvel when that is absolute, else <home>/.local/share/korvel.
Result<std::filesystem::path> linux_app_data_dir(const HomeSources& sources);

// <home>/Library/Application Support/korvel.
Result<std::filesystem::path> macos_app_data_dir(const HomeSources& sources);

// The sources of the running process.
HomeSources current_home_sources();

// The application-data folder of this platform, looked up anew at every call. It is not created.
Result<std::filesystem::path> app_data_dir();

// How the core finds the application-data folder; tests point it at a folder of their own.
using AppDataDirLookup = std::function<Result<std::filesystem::path>()>;

}  // namespace korvel
