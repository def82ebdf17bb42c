/*
 * Keeps a sync's progress in file names inside the data folder: one fixed name for what was sent,
 * and that name plus a suffix and a time once it was accepted. A sync goes through write_sent,
 * then either mark_accepted, which renames the file, or forget_sent, which deletes it. A later
 * read rebuilds the stages from the names alone, and clear deletes both kinds. No state is held in
 * memory between calls; the folder is looked up anew each time.
 */
#include "time_record/sync_journal.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/file_io.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

std::string accepted_name(std::uint64_t accepted_at) {
  return std::string(kSyncJournalFileName) + kSyncJournalAcceptedInfix +
         std::to_string(accepted_at);
}

// The time of an accepted entry's name, or nothing for any other name.
std::optional<std::uint64_t> accepted_time(std::string_view name) {
  // The whole rest of the name must be a decimal number that fits 64 bits. A suffix of "1700"
  // gives 1700; "17x" stops the parse at the x, short of the end, and gives nothing, as does an
  // empty suffix or an overflow.
  const std::string prefix = std::string(kSyncJournalFileName) + kSyncJournalAcceptedInfix;
  if (!name.starts_with(prefix) || name.size() == prefix.size()) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  std::uint64_t time = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), time);
  if (error != std::errc() || end != name.data() + name.size()) {
    return std::nullopt;
  }
  return time;
}

std::optional<LocalTimeData> read_entry(const std::filesystem::path& path) {
  auto text = read_file_if_present(path, kMaxTimeDataFileBytes);
  if (!text || !text.value()) {
    return std::nullopt;
  }
  auto sent = local_time_data_from_text(*text.value());
  if (!sent) {
    return std::nullopt;
  }
  return std::move(sent).value();
}

}  // namespace

// The folder lookup and the conversion to text can both fail, and do so before the file is
// touched, so an earlier one stays as it was.
Status SyncJournal::write_sent(const LocalTimeData& sent) const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path folder, data_dir_());
  KORVEL_ASSIGN_OR_RETURN(std::string text, local_time_data_to_file_text(sent));
  return write_file_atomically(folder / kSyncJournalFileName, text);
}

// Needs the file write_sent left: without it the rename fails and the error is returned.
Status SyncJournal::mark_accepted(std::uint64_t accepted_at) const {
  KORVEL_ASSIGN_OR_RETURN(std::filesystem::path folder, data_dir_());
  if (::rename((folder / kSyncJournalFileName).c_str(),
               (folder / accepted_name(accepted_at)).c_str()) != 0) {
    return failure(describe_os_error(errno));
  }
  return {};
}

void SyncJournal::forget_sent() const {
  if (auto folder = data_dir_()) {
    ::unlink((*folder / kSyncJournalFileName).c_str());
  }
}

void SyncJournal::clear() const {
  auto folder = data_dir_();
  if (!folder) {
    return;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator entries(*folder, error);
       !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    // Files with other names are left alone.
    if (name == kSyncJournalFileName || accepted_time(name)) {
      ::unlink(entries->path().c_str());
    }
  }
  remove_interrupted_writes(*folder / kSyncJournalFileName);
}

std::vector<SyncJournalEntry> SyncJournal::read() const {
  std::vector<SyncJournalEntry> entries;
  auto folder = data_dir_();
  if (!folder) {
    return entries;
  }
  std::optional<SyncJournalEntry> sent_entry;
  std::error_code error;
  for (std::filesystem::directory_iterator files(*folder, error);
       !error && files != std::filesystem::directory_iterator(); files.increment(error)) {
    const std::filesystem::path path = files->path();
    const std::string name = path.filename().string();
    const std::optional<std::uint64_t> accepted_at = accepted_time(name);
    if (name != kSyncJournalFileName && !accepted_at) {
      continue;
    }
    std::optional<LocalTimeData> sent = read_entry(path);
    if (!sent) {
      ::unlink(path.c_str());
    } else if (accepted_at) {
      entries.push_back({SyncJournalEntry::Stage::kAccepted, std::move(*sent), *accepted_at});
    } else {
      // Held apart from the list because its time of 0 would sort it ahead of the accepted ones.
      sent_entry = SyncJournalEntry{SyncJournalEntry::Stage::kSent, std::move(*sent), 0};
    }
  }
  // A directory is listed in no particular order, so the accepted entries are put in order of time
  // here.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.accepted_at < b.accepted_at; });
  if (sent_entry) {
    entries.push_back(std::move(*sent_entry));
  }
  // What an interrupted write of the journal left was never sent.
  remove_interrupted_writes(*folder / kSyncJournalFileName);
  return entries;
}

}  // namespace korvel
