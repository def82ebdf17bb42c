#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "time_record/time_data.h"
#include "time_record/time_store.h"

namespace korvel {

struct CommandContext;

// The key that load_local_time_data adds to the record it yields when this run found the stored
// record unreadable and kept it aside; its value is the kept file's name. The page reads it
// under the same name (ui/src/lib/native-texts.ts).
inline constexpr char kDamagedRecordKey[] = "damaged_record";
// Printed once a save succeeds after failed ones.
inline constexpr char kRecordSavedAgainLine[] = "The time record is saved again.";
// Printed at start when a record that the last exit could not wait for is taken in.
inline constexpr char kInterruptedRecordUsedLine[] =
    "The time record that the last exit could not wait for was complete and is used: ";

// What the run knows about the record beyond the file: whether the start's recovery ran, a
// record that should be on disk but could not be written (loads yield it), an accepted sync whose
// seconds the disk still holds, an unreadable record kept aside or one that could not be moved,
// and the failure of the last save. Reached only through the functions below.
class RecordDurability {
 public:
  struct State {
    bool recovered = false;
    std::optional<LocalTimeData> unwritten;
    bool acceptance_on_disk_pending = false;
    std::optional<std::string> damaged_kept;
    std::optional<std::filesystem::path> unmovable;
    std::optional<std::string> last_save_failure;
  };

 private:
  friend class RecordAccess;
  std::mutex mutex_;
  State state_;
};

// What load_local_time_data yields: the record (or none) and the name of a record kept aside.
struct LoadedRecord {
  std::optional<LocalTimeData> record;
  std::optional<std::string> damaged_kept;
};

// Every use of the stored record by the commands. The first use of a run recovers what an earlier
// run left: an unreadable record is set aside, a complete record its exit could not wait for is
// taken in, an accepted sync's seconds are taken out, an unanswered sync's journal goes, and open
// sessions are closed. One access holds the run's record for its lifetime: make one per step,
// never across a wait for the network.
class RecordAccess {
 public:
  explicit RecordAccess(CommandContext& context);

  Result<LoadedRecord> load();
  Status save(const LocalTimeData& record, CreateFolder create_folder);
  Status remove();

  // Before a sync's request goes out: the seconds of an earlier acceptance leave the disk first,
  // then what is sent is written down. A failure means no request may be made.
  Status prepare_sync(const LocalTimeData& sent);
  // The platform answered: with an acceptance at `accepted_at`, or with a refusal.
  void sync_accepted(std::uint64_t accepted_at);
  void sync_refused();
  // Stores the record that `after_acceptance` makes of the readable record in place (none when
  // there is none or it could not be read); once it is on disk, the journal goes.
  Status store_acceptance(
      const std::function<LocalTimeData(const std::optional<LocalTimeData>&)>& after_acceptance);

 private:
  void recover_once();
  // The readable record in place, setting an unreadable one aside (a fresh record then starts).
  std::optional<LocalTimeData> read_replacing_damaged();
  enum class FreshRecord { kNow, kLater };
  std::optional<LocalTimeData> set_aside(const std::filesystem::path& path,
                                         const std::string& cause,
                                         FreshRecord fresh_record_now = FreshRecord::kNow);
  enum class Owner { kNative, kPage };
  Status write(const LocalTimeData& record, CreateFolder create_folder,
               Owner owner = Owner::kNative);
  LocalTimeData fresh_record() const;

  CommandContext& context_;
  std::unique_lock<std::mutex> lock_;
  RecordDurability::State& state_;
};

}  // namespace korvel
