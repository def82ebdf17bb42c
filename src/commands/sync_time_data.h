#pragma once

#include "commands/command_table.h"

namespace korvel {

// The failure of a sync asked for before the device is known; the page shows it to the learner
// and spells it in ui/src/lib/native-texts.ts.
inline constexpr char kNoDeviceInfoError[] = "No device info available";

// Reports the record's sessions to the platform. Once the platform has accepted them, or when
// there is nothing to report, the seconds it was sent are taken out of the record as it is on
// disk at that moment, in the record's write lane, and remembered for the saves that follow.
// Yields whether the report went through, after the record is written; a failed exchange leaves
// the file alone.
CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context);

}  // namespace korvel
