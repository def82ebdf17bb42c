/*
 * Answers the page's questions about paths as text: the action picks a branch, the arguments are
 * checked for their shape, and the result goes back as JSON. The helpers build on each other, with
 * joining and resolving both ending in the same normalization. The working directory and the
 * folder sources come in through the environment, so the path helpers themselves never ask the
 * file system.
 */
#include "shell/path_facility.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "shell/facility_errors.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Trailing slashes say nothing about the path's components; the root keeps its one slash.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// Works on the text alone: "a/./b/../c/" becomes "a/c". Symbolic links are not followed, so ".."
// removes the name before it even where that name is a link.
std::string normalized(const std::string& path) {
  if (path.empty()) {
    return ".";
  }
  const std::string normal =
      without_trailing_slashes(fs::path(path).lexically_normal().generic_string());
  return normal.empty() ? "." : normal;
}

std::string dirname(const std::string& path) {
  // Trimmed first, because parent_path() of "/a/b/" would be "/a/b" instead of "/a". A bare name
  // such as "a" has an empty parent and gives ".".
  const std::string trimmed = without_trailing_slashes(path);
  if (trimmed == "/") {
    return trimmed;
  }
  const std::string parent = fs::path(trimmed).parent_path().generic_string();
  return parent.empty() ? "." : parent;
}

std::string basename(const std::string& path) {
  const std::string trimmed = without_trailing_slashes(path);
  return trimmed == "/" ? "" : fs::path(trimmed).filename().generic_string();
}

std::string extname(const std::string& path) {
  const std::string name = basename(path);
  // "." and ".." name folders, and a leading dot marks a hidden file, not an extension.
  if (name == "." || name == "..") {
    return "";
  }
  // Only the last dot counts: "notes.tar.gz" gives ".gz".
  return fs::path(name).extension().generic_string();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (part.empty()) {
      continue;
    }
    // An absolute part does not start the path over here: "a" and "/b" make "a//b", which
    // normalizes to "a/b".
    path += path.empty() ? part : "/" + part;
  }
  return normalized(path);
}

std::string resolved(const std::vector<std::string>& parts, const fs::path& working_directory) {
  std::vector<std::string> used;
  bool absolute = false;
  // Walks from the last part back to the nearest absolute one, which makes everything before it
  // irrelevant: "/a", "/b", "c" gives "/b/c". Inserting at the front keeps the parts in their
  // given order.
  for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
    used.insert(used.begin(), *part);
    absolute = fs::path(*part).is_absolute();
  }
  if (!absolute) {
    used.insert(used.begin(), working_directory.generic_string());
  }
  return joined(used);
}

std::optional<std::string> text_argument(const json& arguments, const char* key) {
  // The key must be known to exist before it is read, since operator[] on a const JSON object has
  // no defined result for a missing key.
  if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_string()) {
    return std::nullopt;
  }
  return arguments[key].get<std::string>();
}

std::optional<std::vector<std::string>> text_list_argument(const json& arguments, const char* key) {
  if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> texts;
  for (const json& item : arguments[key]) {
    // One item of another type rejects the whole list, while an empty list passes.
    if (!item.is_string()) {
      return std::nullopt;
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Failure needs(std::string_view action, std::string_view what) {
  return failure("path." + std::string(action) + " needs " + std::string(what));
}

}  // namespace

Result<json> run_path_action(std::string_view action, const json& arguments,
                             const PathEnvironment& environment) {
  if (action == "resolve_directory") {
    const auto name = text_argument(arguments, "directory");
    if (!name) {
      return needs(action, "the folder name directory");
    }
    KORVEL_ASSIGN_OR_RETURN(const fs::path folder, linux_app_folder(*name, environment.folders));
    return json(folder.generic_string());
  }
  if (action == "join" || action == "resolve") {
    const auto parts = text_list_argument(arguments, "paths");
    if (!parts) {
      return needs(action, "the list of texts paths");
    }
    return json(action == "join" ? joined(*parts)
                                 : resolved(*parts, environment.working_directory));
  }
  // The actions above take no "path", so they must be handled before this check. An unknown action
  // without a path is therefore told that it needs one.
  const auto path = text_argument(arguments, "path");
  if (!path) {
    return needs(action, "the text path");
  }
  if (action == "normalize") {
    return json(normalized(*path));
  }
  if (action == "dirname") {
    return json(dirname(*path));
  }
  if (action == "extname") {
    return json(extname(*path));
  }
  if (action == "is_absolute") {
    return json(fs::path(*path).is_absolute());
  }
  if (action == "basename") {
    std::string name = basename(*path);
    // value() throws on anything but an object, which the successful read of "path" has already
    // ruled out. A missing "ext" and an explicit null both mean no suffix.
    const json ext = arguments.value("ext", json());
    if (!ext.is_null() && !ext.is_string()) {
      return needs(action, "ext as a text");
    }
    const std::string suffix = ext.is_string() ? ext.get<std::string>() : "";
    // A name that is only the suffix keeps it, or nothing would be left.
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
      // "notes.txt" with the suffix ".txt" becomes "notes".
      name.resize(name.size() - suffix.size());
    }
    return json(name);
  }
  return failure("path." + std::string(action) + kNotSupportedEnding);
}

PathEnvironment current_path_environment() {
  PathEnvironment environment;
  environment.folders = current_folder_sources();
  std::error_code error;
  // The overload with an error code does not throw when the working directory cannot be read, for
  // example because it was deleted. The root then stands in, so that resolved paths stay absolute.
  environment.working_directory = fs::current_path(error);
  if (error) {
    environment.working_directory = "/";
  }
  return environment;
}

}  // namespace korvel
