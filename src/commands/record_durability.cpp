#include "commands/record_durability.h"

#include "commands/command_context.h"
#include "time_record/damaged_record.h"
#include "time_record/interrupted_record.h"
#include "time_record/open_sessions.h"
#include "time_record/sync_acceptance.h"
#include "time_record/sync_journal.h"

namespace korvel {
namespace {

std::string file_name(const std::filesystem::path& path) {
  return path.filename().string();
}

// Why a record cannot be written or removed while an unreadable one stands in its place.
std::string held_in_place(const std::filesystem::path& path) {
  return "the unreadable record at " + path.string() + " cannot be moved aside";
}

}  // namespace

RecordAccess::RecordAccess(CommandContext& context)
    : context_(context), lock_(context.durability.mutex_), state_(context.durability.state_) {
  recover_once();
}

LocalTimeData RecordAccess::fresh_record() const {
  std::optional<DeviceInfo> device = context_.state->device_info.copy();
  const std::string device_id =
      device ? device->device_id : get_device_info(context_.device_sources).device_id;
  return LocalTimeData{device_id, {}, context_.clock(), 0};
}

std::optional<LocalTimeData> RecordAccess::set_aside(const std::filesystem::path& path,
                                                     const std::string& cause,
                                                     FreshRecord fresh_record_now) {
  auto kept = set_aside_damaged_record(path, context_.clock());
  if (!kept) {
    // Left where it is, it must not be written over: saves wait until it can be moved.
    context_.out(damaged_record_not_moved_line(path, cause, kept.error()));
    state_.unmovable = path;
    state_.unwritten = fresh_record();
    return std::nullopt;
  }
  context_.out(damaged_record_line(path, cause, *kept));
  state_.unmovable.reset();
  state_.damaged_kept = file_name(*kept);
  if (fresh_record_now == FreshRecord::kLater) {
    return std::nullopt;
  }
  LocalTimeData fresh = fresh_record();
  (void)write(fresh, CreateFolder::kNo);
  return fresh;
}

std::optional<LocalTimeData> RecordAccess::read_replacing_damaged() {
  if (state_.unwritten) {
    return state_.unwritten;
  }
  auto in_place = context_.store.inspect();
  if (!in_place) {
    return std::nullopt;
  }
  if (in_place->unreadable) {
    return set_aside(in_place->path, *in_place->unreadable);
  }
  return in_place->record;
}

void RecordAccess::recover_once() {
  if (state_.recovered) {
    return;
  }
  auto in_place = context_.store.inspect();
  if (!in_place) {
    return;  // the folder cannot be found now; the next use tries again
  }
  state_.recovered = true;
  if (in_place->unreadable) {
    // The fresh record waits: a whole record left by an interrupted write may take the place.
    set_aside(in_place->path, *in_place->unreadable, FreshRecord::kLater);
  }
  if (!state_.unmovable) {
    if (auto used = use_interrupted_record(in_place->path)) {
      context_.out(kInterruptedRecordUsedLine + used->string());
    }
  }
  std::optional<LocalTimeData> record = read_replacing_damaged();
  bool changed = false;
  if (!record && state_.damaged_kept) {
    record = fresh_record();
    changed = true;
  }
  const SyncJournal journal(context_.store.data_dir());
  for (const SyncJournalEntry& entry : journal.read()) {
    if (entry.stage == SyncJournalEntry::Stage::kSent) {
      // The answer never came: the platform may or may not have the seconds. They stay and are
      // sent again, the one case where a second may reach the platform twice.
      journal.forget_sent();
      context_.out(kUnansweredSyncLine);
      continue;
    }
    state_.acceptance_on_disk_pending = true;
    // The reset stores the acceptance's time as the last sync: a record with it is past it.
    if (record && record->last_sync != entry.accepted_at) {
      record = record_after_acceptance(record, entry.sent, entry.accepted_at);
      changed = true;
    }
  }
  if (record && close_open_sessions(*record) > 0) {
    changed = true;
  }
  if (changed) {
    (void)write(*record, CreateFolder::kNo);
  } else if (state_.acceptance_on_disk_pending && !state_.unwritten) {
    journal.clear();
    state_.acceptance_on_disk_pending = false;
  }
}

Status RecordAccess::write(const LocalTimeData& record, CreateFolder create_folder, Owner owner) {
  if (state_.unmovable) {
    auto in_place = context_.store.inspect();
    if (in_place && in_place->unreadable) {
      set_aside(in_place->path, *in_place->unreadable, FreshRecord::kLater);
    } else {
      state_.unmovable.reset();  // replaced or removed from outside
    }
  }
  Status written = state_.unmovable
                       ? Status(failure(kWriteTimeDataFailed + held_in_place(*state_.unmovable)))
                       : context_.store.save(record, create_folder);
  if (!written && !state_.unmovable) {
    // Something unreadable may have taken the record's place during the run (a folder, which
    // no rename replaces): it is kept aside and the record goes in its place, so that saves and
    // syncs do not wait for the next start. A full disk leaves a readable record in place.
    auto in_place = context_.store.inspect();
    if (in_place && in_place->unreadable) {
      set_aside(in_place->path, *in_place->unreadable, FreshRecord::kLater);
      if (!state_.unmovable) {
        written = context_.store.save(record, create_folder);
      }
    }
  }
  if (!written) {
    // A record this side made must still reach the disk, and loads meanwhile yield it; the page
    // holds its own and saves it again.
    if (owner == Owner::kNative) {
      state_.unwritten = record;
    }
    // One line for each cause, until a save goes through.
    if (state_.last_save_failure != written.error()) {
      context_.out(written.error());
      state_.last_save_failure = written.error();
    }
    return written;
  }
  state_.unwritten.reset();
  context_.accepted_syncs.with([&](AcceptedSyncs& accepted) { accepted.written(record); });
  if (state_.last_save_failure) {
    context_.out(kRecordSavedAgainLine);
    state_.last_save_failure.reset();
  }
  // Every record written holds nothing an accepted sync carried (saves are cleared of it).
  if (state_.acceptance_on_disk_pending) {
    SyncJournal(context_.store.data_dir()).clear();
    state_.acceptance_on_disk_pending = false;
  }
  return {};
}

Result<LoadedRecord> RecordAccess::load() {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path path, context_.store.path());
  (void)path;
  std::optional<LocalTimeData> record = read_replacing_damaged();
  return LoadedRecord{std::move(record), state_.damaged_kept};
}

Status RecordAccess::save(const LocalTimeData& record, CreateFolder create_folder) {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path path, context_.store.path());
  (void)path;
  return write(record, create_folder, Owner::kPage);
}

Status RecordAccess::remove() {
  auto in_place = context_.store.inspect();
  if (in_place && in_place->unreadable) {
    // Kept, not deleted: what it held may still be worth something.
    set_aside(in_place->path, *in_place->unreadable, FreshRecord::kLater);
    if (state_.unmovable) {
      return failure(kRemoveTimeDataFailed + held_in_place(*state_.unmovable));
    }
  }
  if (auto removed = context_.store.remove(); !removed) {
    return removed;
  }
  state_.unwritten.reset();
  state_.unmovable.reset();
  context_.accepted_syncs.with([](AcceptedSyncs& accepted) { accepted.written(std::nullopt); });
  // Nothing is left on disk for an accepted sync to be taken out of.
  SyncJournal(context_.store.data_dir()).clear();
  state_.acceptance_on_disk_pending = false;
  return {};
}

Status RecordAccess::prepare_sync(const LocalTimeData& sent) {
  // The record that should be on disk and is not yet; with it goes the earlier acceptance's
  // journal.
  if (state_.acceptance_on_disk_pending) {
    if (state_.unwritten) {
      if (auto written = write(*state_.unwritten, CreateFolder::kNo); !written) {
        return failure(kEarlierAcceptanceNotStored + written.error());
      }
    }
  }
  if (auto written = SyncJournal(context_.store.data_dir()).write_sent(sent); !written) {
    return failure(kSyncJournalNotWritten + written.error());
  }
  return {};
}

void RecordAccess::sync_accepted(std::uint64_t accepted_at) {
  if (auto marked = SyncJournal(context_.store.data_dir()).mark_accepted(accepted_at); !marked) {
    context_.out("The accepted sync could not be marked in its journal (" + marked.error() +
                 "); it is kept in memory until its seconds leave the record on disk.");
  }
  state_.acceptance_on_disk_pending = true;
}

void RecordAccess::sync_refused() {
  SyncJournal(context_.store.data_dir()).forget_sent();
}

Status RecordAccess::store_acceptance(
    const std::function<LocalTimeData(const std::optional<LocalTimeData>&)>& after_acceptance) {
  const std::optional<LocalTimeData> in_place = read_replacing_damaged();
  return write(after_acceptance(in_place), CreateFolder::kNo);
}

}  // namespace korvel
