// The native side's own texts that the page reads or tells apart: failure texts of commands,
// the record's file names and a key of an answer. Each is spelled here once for the whole page;
// its native counterpart is the named constant in the header named beside it (under src/),
// which spells it once for the program. A change to one side is made to both.

/** The application-data folder is unknown: data_folder/app_data_dir.h, kNoAppDataDirError. */
export const NO_APP_DATA_DIR_ERROR = "Could not determine app data directory";

// The starts of the record's failure texts, the cause following: time_record/time_store.h,
// kWriteTimeDataFailed, kReadTimeDataFailed, kParseTimeDataFailed, kSerializeTimeDataFailed and
// kRemoveTimeDataFailed.
export const WRITE_TIME_DATA_FAILED = "Failed to write time data: ";
export const READ_TIME_DATA_FAILED = "Failed to read time data: ";
export const PARSE_TIME_DATA_FAILED = "Failed to parse time data: ";
export const SERIALIZE_TIME_DATA_FAILED = "Failed to serialize time data: ";
export const REMOVE_TIME_DATA_FAILED = "Failed to remove time data: ";

/** A sync asked for before the device is known: commands/sync_time_data.h, kNoDeviceInfoError. */
export const NO_DEVICE_INFO_ERROR = "No device info available";

/** The stored record's file name: time_record/time_store.h, kTimeDataFileName. */
export const TIME_DATA_FILE_NAME = "time_data.json";
/** Between the record's name and the second it was kept: time_record/damaged_record.h, kDamagedRecordInfix. */
export const DAMAGED_RECORD_INFIX = ".damaged-";
/** A load's answer names the kept damaged record here: commands/record_durability.h, kDamagedRecordKey. */
export const DAMAGED_RECORD_KEY = "damaged_record";
