#include "time_record/damaged_record.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "base/file_io.h"

namespace korvel {
namespace {

// Enough for any burst of damaged records in one second; a folder that refuses all of them has
// another problem, which the last attempt reports.
constexpr int kMaxNamesPerSecond = 100;

std::filesystem::path kept_name(const std::filesystem::path& record, std::uint64_t now,
                                int attempt) {
  std::string name = record.filename().string() + kDamagedRecordInfix + std::to_string(now);
  if (attempt > 1) {
    name += "-" + std::to_string(attempt);
  }
  return record.parent_path() / name;
}

// A rename keeps every byte and needs no free space; without replacing, an earlier kept file of
// the same second stays. False with errno set when it did not happen.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(__APPLE__)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0;
#else
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#endif
}

// Both lines open alike: which record, and why it could not be read.
std::string unreadable_record_opening(const std::filesystem::path& record,
                                      const std::string& cause) {
  return "The time record " + record.string() + " could not be read (" + cause;
}

}  // namespace

Result<std::filesystem::path> set_aside_damaged_record(const std::filesystem::path& record,
                                                       std::uint64_t now) {
  int error = 0;
  for (int attempt = 1; attempt <= kMaxNamesPerSecond; ++attempt) {
    const std::filesystem::path kept = kept_name(record, now, attempt);
    if (rename_without_replacing(record, kept)) {
      return kept;
    }
    error = errno;
    if (error != EEXIST) {
      break;
    }
  }
  return failure(describe_os_error(error));
}

std::string damaged_record_line(const std::filesystem::path& record, const std::string& cause,
                                const std::filesystem::path& kept) {
  return unreadable_record_opening(record, cause) + "); it is kept unchanged as " + kept.string() +
         " and a fresh record starts.";
}

std::string damaged_record_not_moved_line(const std::filesystem::path& record,
                                          const std::string& cause, const std::string& problem) {
  return unreadable_record_opening(record, cause) + ") nor moved aside (" + problem +
         "); tracking goes on with a fresh record in memory.";
}

}  // namespace korvel
