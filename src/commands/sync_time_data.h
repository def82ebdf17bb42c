#pragma once

#include "commands/command_table.h"

namespace korvel {

// Reports the record's sessions to the platform; after the platform accepts them, or when
// there is nothing to report, stores the record reset to no sessions and no unsynced time.
// Yields whether the report went through; a failed exchange leaves the file alone.
CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context);

}  // namespace korvel
