/*
 * Looks up the data folder once and clears interrupted writes of both stored files, adding the two
 * counts; no folder gives 0.
 */
#include "app/leftover_files.h"

#include "base/file_io.h"
#include "device/device_identity.h"
#include "time_record/time_store.h"

namespace korvel {

std::size_t remove_leftover_temporary_files(const AppDataDirLookup& data_dir) {
  Result<std::filesystem::path> folder = data_dir();
  if (!folder) {
    return 0;
  }
  return remove_interrupted_writes(*folder / kTimeDataFileName) +
         remove_interrupted_writes(*folder / kDeviceIdFileName);
}

}  // namespace korvel
