#pragma once

#include "commands/command_table.h"

namespace korvel {

// The starts of the failure texts of the clearing commands; the cause follows.
inline constexpr char kClearLocalStorageFailed[] = "Failed to clear localStorage: ";
inline constexpr char kClearCacheFailed[] = "Failed to clear cache: ";

// Stores the page's record in `time_data.json`, creating the folder when missing. Seconds that a
// sync accepted earlier in the run has sent are taken out of it first.
CommandResult save_local_time_data_command(const CommandArguments& arguments,
                                           CommandContext& context);

// The stored record in its compact form, or null when none is stored. A record that cannot be
// read is kept aside and a fresh one yields, with kDamagedRecordKey naming the kept file.
CommandResult load_local_time_data_command(const CommandArguments& arguments,
                                           CommandContext& context);

// One line describing the native tracking state.
CommandResult get_time_tracking_status_command(const CommandArguments& arguments,
                                               CommandContext& context);

// Deletes the stored record and clears the main window's local storage.
CommandResult clear_local_storage_command(const CommandArguments& arguments,
                                          CommandContext& context);

// Clears the main window's web storage and reloads its page; no file is touched.
CommandResult clear_app_cache_command(const CommandArguments& arguments, CommandContext& context);

}  // namespace korvel
