#include "time_record/interrupted_record.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <system_error>

#include "base/file_io.h"
#include "base/utf8.h"
#include "time_record/time_data.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

// The write that left the file may have ended before its flush: the text reaches the disk
// before it takes the record's name.
bool flush_and_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool holds_complete_record(const std::filesystem::path& path) {
  auto text = read_file_if_present(path, kMaxTimeDataFileBytes);
  return text && text.value() && is_valid_utf8(*text.value()) &&
         local_time_data_from_text(*text.value()).ok();
}

std::optional<std::filesystem::path> use_interrupted_record(const std::filesystem::path& record) {
  std::optional<std::filesystem::path> newest;
  std::filesystem::file_time_type newest_time;
  for (const std::filesystem::path& leftover : interrupted_writes(record)) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(leftover, error);
    if (!error && (!newest || written > newest_time) && holds_complete_record(leftover)) {
      newest = leftover;
      newest_time = written;
    }
  }
  std::optional<std::filesystem::path> used;
  if (newest) {
    // Writes of the record run one at a time, so a temporary file written after the record in
    // place holds the later record.
    std::error_code error;
    const auto in_place = std::filesystem::last_write_time(record, error);
    if ((error || newest_time >= in_place) && flush_and_rename(*newest, record)) {
      used = newest;
    }
  }
  remove_interrupted_writes(record);
  return used;
}

}  // namespace korvel
