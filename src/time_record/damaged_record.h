#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace korvel {

// Beside the record, a record that could not be read is kept as "time_data.json.damaged-<unix
// time>"; the program never deletes it. The page's tests find it by the same name
// (ui/src/lib/native-texts.ts).
inline constexpr char kDamagedRecordInfix[] = ".damaged-";

// Moves the file (or whatever stands in its place, a folder say) at `record` aside, unchanged, to
// `record` + kDamagedRecordInfix + `now`, never over a file kept there before: a second one in the
// same second gets "-2", "-3" and so on after the time. Yields the new path; the failure text is
// the system's description.
Result<std::filesystem::path> set_aside_damaged_record(const std::filesystem::path& record,
                                                       std::uint64_t now);

// The one line printed when a record was set aside.
std::string damaged_record_line(const std::filesystem::path& record, const std::string& cause,
                                const std::filesystem::path& kept);

// The one line printed when a record could not be read and could not be set aside either.
std::string damaged_record_not_moved_line(const std::filesystem::path& record,
                                          const std::string& cause, const std::string& problem);

}  // namespace korvel
