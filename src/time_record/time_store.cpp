/*
 * Keeps one time record as a file in the folder that a lookup supplies, asking the lookup afresh
 * on each call. Saving turns the record into text and checks its size before it takes the
 * process-wide lock and replaces the file. Reading goes through inspect, which sorts what it finds
 * into absent, readable or unreadable, and load reduces that to a value or a failure. Reading
 * takes no lock and relies on the atomic replacement to see a whole file.
 */
#include "time_record/time_store.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/file_io.h"
#include "base/utf8.h"

namespace korvel {
namespace {

// Serialises replacing and removing the file within the process. Across processes the atomic
// rename still guarantees a whole file.
std::mutex& file_mutex() {
  // A function-local static is shared by every TimeStore in the process, and its first use is safe
  // from several threads at once.
  static std::mutex mutex;
  return mutex;
}

// The file as UTF-8 text, or nothing when there is no file.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  // Two layers come back: a failure when reading fails, and an empty optional when there is no
  // file. Callers must test the outer one first.
  KORVEL_ASSIGN_OR_RETURN(std::optional<std::string> content,
                          read_file_if_present(path, kMaxTimeDataFileBytes));
  if (content && !is_valid_utf8(*content)) {
    return failure("stream did not contain valid UTF-8");
  }
  return content;
}

}  // namespace

Status TimeStore::save(const LocalTimeData& data, CreateFolder create_folder) const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path folder, data_dir_());
  auto text = local_time_data_to_file_text(data);
  if (!text) {
    return failure(kSerializeTimeDataFailed + text.error());
  }
  // A file that every later load would refuse is not written; the stored record stays.
  if (text->size() > kMaxTimeDataFileBytes) {
    return failure(kWriteTimeDataFailed + std::string("the record has ") +
                   std::to_string(text->size()) + " bytes, more than the " +
                   std::to_string(kMaxTimeDataFileBytes) + " bytes allowed");
  }
  // Taken only after the text is ready and within the limit, so a slow serialisation holds up no
  // other save and a refused record never touches the file.
  std::lock_guard lock(file_mutex());
  if (create_folder == CreateFolder::kYes) {
    // The overload with an error code does not throw, which keeps this failure on the Status path.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  if (auto written = write_file_atomically(folder / kTimeDataFileName, *text); !written) {
    return failure(kWriteTimeDataFailed + written.error());
  }
  return {};
}

Result<std::filesystem::path> TimeStore::path() const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path folder, data_dir_());
  return folder / kTimeDataFileName;
}

Result<RecordInPlace> TimeStore::inspect() const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path path, this->path());
  // Both optionals start empty, which means no file. Each path below fills at most one of them.
  RecordInPlace in_place{path, std::nullopt, std::nullopt};
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return in_place;
  }
  auto text = read_text_file(path);
  if (!text) {
    in_place.unreadable = kReadTimeDataFailed + text.error();
    return in_place;
  }
  if (!text.value()) {
    return in_place;  // removed since the check above
  }
  auto data = local_time_data_from_text(*text.value());
  if (!data) {
    in_place.unreadable = kParseTimeDataFailed + data.error();
    return in_place;
  }
  in_place.record = std::move(data).value();
  return in_place;
}

Result<std::optional<LocalTimeData>> TimeStore::load() const {
  KORVEL_ASSIGN_OR_RETURN(RecordInPlace in_place, inspect());
  // Unreadable has to be checked before the record is returned, because an empty record alone
  // would look like a missing file.
  if (in_place.unreadable) {
    return failure(*in_place.unreadable);
  }
  return std::move(in_place.record);
}

Status TimeStore::remove() const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path folder, data_dir_());
  const std::filesystem::path path = folder / kTimeDataFileName;
  // Held over both the check and the unlink, so no save in this process can put a new file in
  // place between them.
  std::lock_guard lock(file_mutex());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return {};
  }
  if (::unlink(path.c_str()) != 0) {
    return failure(kRemoveTimeDataFailed + describe_os_error(errno));
  }
  return {};
}

}  // namespace korvel
