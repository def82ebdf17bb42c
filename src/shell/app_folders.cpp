#include "shell/app_folders.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/environment.h"
#include "config/identity.h"
#include "data_folder/resource_folder.h"

namespace korvel {
namespace {

// Where the configuration home is below the home folder when XDG_CONFIG_HOME gives none.
constexpr char kDefaultConfigHomeBelowHome[] = ".config";

namespace fs = std::filesystem;

// A user folder as the user-dirs file sets it: XDG_<KEY>_DIR="$HOME/..." or an absolute path,
// the only two forms that file allows.
std::optional<fs::path> user_folder(std::string_view key, const FolderSources& sources) {
  if (!sources.user_dirs_file) {
    return std::nullopt;
  }
  // The prefix includes the opening quote, so a line with an unquoted value, leading spaces or a
  // leading "#" does not match.
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  std::optional<fs::path> found;
  std::istringstream lines(*sources.user_dirs_file);
  for (std::string line; std::getline(lines, line);) {
    // The size check rejects a line that ends right after the opening quote: that one quote would
    // pass as the closing one too, and the length below would wrap around.
    if (!line.starts_with(prefix) || !line.ends_with('"') || line.size() <= prefix.size()) {
      continue;
    }
    // For XDG_MUSIC_DIR="$HOME/Music" the line has 27 characters and the prefix 15, so 27 - 15 - 1
    // = 11 remain: $HOME/Music.
    const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    constexpr std::string_view kHome = "$HOME";
    if (value == kHome || value.starts_with("$HOME/")) {
      auto home = resolve_home(sources.home);
      if (home) {
        // The rest starts with a slash, which must not replace the home folder.
        const fs::path rest = fs::path(value.substr(kHome.size())).relative_path();
        // Both "$HOME" and "$HOME/" leave an empty rest and give the home folder itself.
        found = rest.empty() ? *home : (*home / rest).lexically_normal();
      }
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;  // the last setting wins, as in a shell script
}

struct UserFolder {
  std::string_view name;
  std::string_view key;
};

// The key cannot be derived from the name by upper-casing it: "document" belongs to DOCUMENTS and
// "public" to PUBLICSHARE.
constexpr UserFolder kUserFolders[] = {
    {"desktop", "DESKTOP"},    {"document", "DOCUMENTS"}, {"download", "DOWNLOAD"},
    {"music", "MUSIC"},        {"picture", "PICTURES"},   {"public", "PUBLICSHARE"},
    {"template", "TEMPLATES"}, {"video", "VIDEOS"},
};

// Puts the requested name into the error, so the caller learns which folder is missing.
Result<fs::path> found_or_failure(const std::optional<fs::path>& folder, std::string_view name) {
  if (!folder) {
    return failure("the " + std::string(name) + " folder cannot be determined");
  }
  return *folder;
}

}  // namespace

Result<fs::path> linux_app_folder(std::string_view name, const FolderSources& sources) {
  const fs::path identifier = identity::kIdentifier;
  const auto home = resolve_home(sources.home);
  const auto config =
      xdg_base_folder(sources.xdg_config_home, kDefaultConfigHomeBelowHome, sources.home);
  const auto data =
      xdg_base_folder(sources.home.xdg_data_home, kDefaultDataHomeBelowHome, sources.home);
  const auto cache = xdg_base_folder(sources.xdg_cache_home, ".cache", sources.home);
  const auto state = xdg_base_folder(sources.xdg_state_home, ".local/state", sources.home);
  const auto below = [&](const std::optional<fs::path>& base, const fs::path& rest) {
    return base ? std::optional<fs::path>(*base / rest) : std::nullopt;
  };

  if (name == "appData") {
    return linux_app_data_dir(sources.home);
  }
  if (name == "appConfig") {
    return found_or_failure(below(config, identifier), name);
  }
  if (name == "appLocalData") {
    return found_or_failure(below(data, identifier), name);
  }
  if (name == "appCache") {
    return found_or_failure(below(cache, identifier), name);
  }
  if (name == "appLog") {
    return found_or_failure(below(state, identifier / "logs"), name);
  }
  if (name == "resource") {
    return found_or_failure(sources.resource, name);
  }
  if (name == "home") {
    return found_or_failure(home, name);
  }
  if (name == "temp") {
    return sources.temp;
  }
  if (name == "config") {
    return found_or_failure(config, name);
  }
  if (name == "data" || name == "localData") {
    return found_or_failure(data, name);
  }
  if (name == "cache") {
    return found_or_failure(cache, name);
  }
  if (name == "state") {
    return found_or_failure(state, name);
  }
  for (const UserFolder& folder : kUserFolders) {
    if (folder.name != name) {
      continue;
    }
    auto set = user_folder(folder.key, sources);
    // Without a setting only the desktop has a conventional place.
    if (!set && name == "desktop") {
      set = below(home, "Desktop");
    }
    return found_or_failure(set, name);
  }
  return failure("unknown folder " + std::string(name));
}

FolderSources current_folder_sources() {
  FolderSources sources;
  sources.home = current_home_sources();
  sources.xdg_config_home = environment_variable("XDG_CONFIG_HOME");
  sources.xdg_cache_home = environment_variable("XDG_CACHE_HOME");
  sources.xdg_state_home = environment_variable("XDG_STATE_HOME");
  if (auto config =
          xdg_base_folder(sources.xdg_config_home, kDefaultConfigHomeBelowHome, sources.home)) {
    std::ifstream file(*config / "user-dirs.dirs");
    if (file) {
      sources.user_dirs_file.emplace(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
    }
  }
  std::error_code error;
  sources.temp = fs::temp_directory_path(error);
  if (error) {
    sources.temp = "/tmp";
  }
  sources.resource = current_resource_folder();
  return sources;
}

}  // namespace korvel
