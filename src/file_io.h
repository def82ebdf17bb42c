#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace korvel {

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk never sees
// a half-written file: the text goes to a temporary file in the same folder, is flushed to disk
// and then renamed over the old file. The folder must exist. The failure text is the system's
// description of the step that failed.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The whole content of a file. The failure text is the system's description.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The system's description of an errno value, e.g. "No such file or directory (os error 2)".
std::string describe_os_error(int error_number);

}  // namespace korvel
