#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvel {

// Replaces the file at `path` with `content` so that a reader, a crash or a full disk never sees
// a half-written file: the text goes to a temporary file in the same folder, is flushed to disk
// and then renamed over the old file. The file is the owner's alone (0600), whatever the umask
// and whatever mode the file it replaces had. The folder must exist. The failure text is the
// system's description of the step that failed.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The whole content of a file. The failure text is the system's description.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The whole content of the file at `path`, or nothing when no file is there (also when it went
// between a caller's check and this read). A file of more than `limit` bytes is not read whole:
// its size is checked before reading where the system knows it, and at most `limit` + 1 bytes
// are read in any case. The failure text is the system's description, or names the limit.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path,
                                                        std::size_t limit);

// The temporary files (plain files only) that write_file_atomically left beside `path` when the
// process ended in the middle of a write.
std::vector<std::filesystem::path> interrupted_writes(const std::filesystem::path& path);

// Removes the temporary files that write_file_atomically leaves beside `path` when the process
// ends in the middle of a write, except those `keep` holds on to. Returns how many it removed.
// REQUIRES: nothing writes `path` meanwhile, or that write would lose its temporary file.
std::size_t remove_interrupted_writes(
    const std::filesystem::path& path,
    const std::function<bool(const std::filesystem::path&)>& keep = {});

// The system's description of an errno value, e.g. "No such file or directory (os error 2)".
std::string describe_os_error(int error_number);

}  // namespace korvel
