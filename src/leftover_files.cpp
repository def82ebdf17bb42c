/*
 * Clears what interrupted writes of the time data and device id files left in the data folder,
 * adding both results; without a folder it returns 0.
 */
#include "leftover_files.h"

#include "device_identity.h"
#include "file_io.h"
#include "time_store.h"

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
