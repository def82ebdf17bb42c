#pragma once

#include <chrono>

#include "base/output.h"
#include "commands/command_context.h"

namespace korvel {

// What the exit still waits for once the window has gone: the record writes received so far
// (the page's last save may still be on its way to a slow disk) and the answer of every sync
// whose request is out, whose acceptance is then stored, all within `limit`. A sync not yet sent
// and a heartbeat are not waited for. Says on `out` what is left undone when the time is up: a
// sync the platform accepted but whose answer did not arrive is reported again at the next run.
// Returns whether nothing was left.
bool wait_for_writes_and_sent_syncs(CommandContext& context, std::chrono::milliseconds limit,
                                    const LineSink& out);

}  // namespace korvel
