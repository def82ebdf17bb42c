#include "app/leftover_files.h"

#include "base/file_io.h"
#include "device/device_identity.h"
#include "time_record/interrupted_record.h"
#include "time_record/time_store.h"

namespace korvel {

std::size_t remove_leftover_temporary_files(const AppDataDirLookup& data_dir) {
  Result<std::filesystem::path> folder = data_dir();
  if (!folder) {
    return 0;
  }
  // A whole record that an exit could not wait for is left for the record's own start, which
  // uses it.
  return remove_interrupted_writes(*folder / kTimeDataFileName, holds_complete_record) +
         remove_interrupted_writes(*folder / kDeviceIdFileName);
}

}  // namespace korvel
