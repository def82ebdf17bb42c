#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "data_folder/app_data_dir.h"
#include "time_record/time_data.h"

namespace korvel {

// Beside the record, what a sync sends is written down before the request goes out, as
// "time_sync_journal.json" in the record's file form. When the platform accepts it, a rename
// (which needs no free space) marks it "time_sync_journal.json.accepted-<unix time of the
// acceptance>"; once the record on disk no longer holds those seconds, it goes. A run that ends
// between the acceptance and that write leaves the mark, and the next run takes the seconds out
// before anything else uses the record.
inline constexpr char kSyncJournalFileName[] = "time_sync_journal.json";
inline constexpr char kSyncJournalAcceptedInfix[] = ".accepted-";

// The cause appended to a sync's failure prefix (kSyncFailedPrefix, in the platform client)
// when the journal cannot be written: no request is made.
inline constexpr char kSyncJournalNotWritten[] =
    "the sync could not be written down beforehand, so nothing was sent: ";
// The cause when the seconds of an earlier acceptance are still on disk and cannot be taken out.
inline constexpr char kEarlierAcceptanceNotStored[] =
    "the seconds of the last accepted sync are still in the record on disk, so nothing was sent: ";
// Printed at start when a sync of an earlier run was sent but its answer never came.
inline constexpr char kUnansweredSyncLine[] =
    "A sync sent before the last exit got no answer; its time stays unsynchronised and is sent "
    "again.";

// One sync written down: sent and not answered yet, or accepted at `accepted_at`.
struct SyncJournalEntry {
  enum class Stage { kSent, kAccepted };
  Stage stage = Stage::kSent;
  LocalTimeData sent;
  std::uint64_t accepted_at = 0;
};

class SyncJournal {
 public:
  explicit SyncJournal(AppDataDirLookup data_dir = app_data_dir) : data_dir_(std::move(data_dir)) {}

  // Writes down what is about to be sent, whole or not at all. Creates no folder.
  Status write_sent(const LocalTimeData& sent) const;
  // The platform has accepted what was written down.
  Status mark_accepted(std::uint64_t accepted_at) const;
  // The platform answered with a refusal: nothing of it was accepted.
  void forget_sent() const;
  // The record on disk no longer holds anything written down here.
  void clear() const;

  // What is written down, accepted syncs first, oldest first. An entry that cannot be read is
  // left out (and removed: it was never whole, or it was not written by this program).
  std::vector<SyncJournalEntry> read() const;

 private:
  AppDataDirLookup data_dir_;
};

}  // namespace korvel
