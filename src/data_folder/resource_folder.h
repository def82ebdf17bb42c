#pragma once

#include <filesystem>
#include <optional>

namespace korvel {

// The package's read-only data folder for a program at `executable`: the installed layout's
// data folder beside its binary folder ("/usr/bin/korvel" -> "/usr/share/korvel"), and the same
// place relative to a binary that runs from the build tree or an unpacked package. Never the
// executable's own folder, whose other programs must not become readable through the
// local-file scheme. REQUIRES: `executable` is absolute.
std::filesystem::path resource_folder_for(const std::filesystem::path& executable);

// The resource folder of the running program, or nothing when its path cannot be read.
std::optional<std::filesystem::path> current_resource_folder();

}  // namespace korvel
