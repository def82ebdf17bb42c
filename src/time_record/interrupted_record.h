#pragma once

#include <filesystem>
#include <optional>

namespace korvel {

// Whether the temporary file `path`, left by a write of the record that did not reach its
// rename, holds a whole record that can be read: the program ended (an exit that could not wait
// for the disk) after the text was written. The file form ends with the record's closing brace,
// so a cut text never reads as a record.
bool holds_complete_record(const std::filesystem::path& path);

// Puts the newest complete record that an interrupted write left beside `record` in its place,
// when it is at least as new as what is there (or nothing is there), and removes the other
// temporary files of the record's writes. Yields the temporary file that was used, if any.
// REQUIRES: nothing writes `record` meanwhile, and a record in place is readable (an unreadable
// one is set aside first).
std::optional<std::filesystem::path> use_interrupted_record(const std::filesystem::path& record);

}  // namespace korvel
