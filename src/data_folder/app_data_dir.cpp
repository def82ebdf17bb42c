#include "data_folder/app_data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/environment.h"

namespace korvel {
namespace {

constexpr char kFolderName[] = "korvel";

// Treats a variable that is set but empty as if it were unset.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) {
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> user_database_home() {
  // sysconf returns -1 when the system names no size, hence the fallback of 16384 bytes.
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null, so
  // both need testing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so the text is copied before the buffer goes away.
  return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> resolve_home(const HomeSources& sources) {
  if (auto home = non_empty(sources.home_variable)) {
    return std::filesystem::path(*home);
  }
  if (auto home = non_empty(sources.user_database_home)) {
    return std::filesystem::path(*home);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base_folder(
    const std::optional<std::string>& variable, const std::filesystem::path& default_below_home,
    const HomeSources& sources) {
  if (auto value = non_empty(variable)) {
    // A relative value falls through to the default: "data" with home "/home/u" and default
    // ".local/share" gives "/home/u/.local/share".
    if (std::filesystem::path folder(*value); folder.is_absolute()) {
      return folder;
    }
  }
  if (auto home = resolve_home(sources)) {
    return *home / default_below_home;
  }
  return std::nullopt;
}

Result<std::filesystem::path> linux_app_data_dir(const HomeSources& sources) {
  auto data_home = xdg_base_folder(sources.xdg_data_home, kDefaultDataHomeBelowHome, sources);
  if (!data_home) {
    return failure(kNoAppDataDirError);
  }
  return *data_home / kFolderName;
}

Result<std::filesystem::path> macos_app_data_dir(const HomeSources& sources) {
  auto home = resolve_home(sources);
  if (!home) {
    return failure(kNoAppDataDirError);
  }
  return *home / "Library" / "Application Support" / kFolderName;
}

HomeSources current_home_sources() {
  HomeSources sources;
  sources.home_variable = environment_variable("HOME");
  // Only asked when HOME is of no use, as the user database may be slow (NSS, LDAP).
  if (!non_empty(sources.home_variable)) {
    sources.user_database_home = user_database_home();
  }
  sources.xdg_data_home = environment_variable("XDG_DATA_HOME");
  return sources;
}

Result<std::filesystem::path> app_data_dir() {
#if defined(__APPLE__)
  return macos_app_data_dir(current_home_sources());
#else
  return linux_app_data_dir(current_home_sources());
#endif
}

}  // namespace korvel
