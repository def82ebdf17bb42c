#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "data_folder/app_data_dir.h"
#include "time_record/time_data.h"

namespace korvel {

// The record's file name and the fixed starts of its failure texts, one per step, the cause
// following. The page tells some of them apart; ui/src/lib/native-texts.ts spells them there.
inline constexpr char kTimeDataFileName[] = "time_data.json";
inline constexpr char kWriteTimeDataFailed[] = "Failed to write time data: ";
inline constexpr char kReadTimeDataFailed[] = "Failed to read time data: ";
inline constexpr char kParseTimeDataFailed[] = "Failed to parse time data: ";
inline constexpr char kSerializeTimeDataFailed[] = "Failed to serialize time data: ";
inline constexpr char kRemoveTimeDataFailed[] = "Failed to remove time data: ";
// A stored record larger than this is refused unread: the page loads the record at every start,
// and a runaway file must not hold the program's memory or time hostage.
inline constexpr std::size_t kMaxTimeDataFileBytes = 10 * 1024 * 1024;

enum class CreateFolder { kYes, kNo };

// What stands at the record's place: nothing, a readable record, or something that cannot be
// read as one (with the failure text a load gives for it).
struct RecordInPlace {
  std::filesystem::path path;
  std::optional<LocalTimeData> record;
  std::optional<std::string> unreadable;
};

// `time_data.json` in the application-data folder. Every failure text carries the fixed prefix
// of the step that failed followed by its cause. Writes are atomic and serialised within the
// process, so overlapping saves leave one whole record, the last one written.
class TimeStore {
 public:
  explicit TimeStore(AppDataDirLookup data_dir = app_data_dir) : data_dir_(std::move(data_dir)) {}

  // Replaces the stored record. With CreateFolder::kYes a missing folder is made first; a
  // failure to make it shows up as the write's failure. A record whose file would be larger
  // than kMaxTimeDataFileBytes is refused, so that loading never fails on a record this wrote.
  Status save(const LocalTimeData& data, CreateFolder create_folder) const;

  // The stored record, or nothing when no file exists (also when it is deleted while being
  // loaded). A file larger than kMaxTimeDataFileBytes fails without being read. Never changes
  // the file.
  Result<std::optional<LocalTimeData>> load() const;

  // The same reading, telling a file that cannot be read from a folder that cannot be found
  // (the only failure).
  Result<RecordInPlace> inspect() const;

  const AppDataDirLookup& data_dir() const { return data_dir_; }

  // Where the record is kept.
  Result<std::filesystem::path> path() const;

  // Deletes the stored record if there is one.
  Status remove() const;

 private:
  AppDataDirLookup data_dir_;
};

}  // namespace korvel
