#pragma once

#include <cstddef>

#include "data_folder/app_data_dir.h"

namespace korvel {

// Removes the temporary files that writes of "time_data.json" and "device_id.txt" left in the
// application-data folder when an earlier run ended in the middle of one (a crash, a kill, a
// power cut). A temporary file that holds a whole readable record stays: the record's first use
// in the run takes it in, or removes it when the record in place is newer. Returns how many it
// removed; a folder that cannot be found or listed is left alone. REQUIRES: called once at
// start-up, before anything of this run writes either file (and, where a second instance could
// start, only by the instance that holds the instance lock).
std::size_t remove_leftover_temporary_files(const AppDataDirLookup& data_dir = app_data_dir);

}  // namespace korvel
