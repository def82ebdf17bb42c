#pragma once

#include "commands/command_table.h"

namespace korvel {

// Reports the record's sessions to the platform. Once the platform has accepted them, or when
// there is nothing to report, the seconds it was sent are taken out of the record as it is on
// disk at that moment, in the record's write lane, and remembered for the saves that follow.
// Yields whether the report went through, after the record is written; a failed exchange leaves
// the file alone.
CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context);

}  // namespace korvel
