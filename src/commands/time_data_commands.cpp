#include "commands/time_data_commands.h"

#include <string>
#include <string_view>
#include <utility>

#include "base/current_exception.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

constexpr char kClearLocalStorageScript[] = "localStorage.clear();";
constexpr char kClearCacheScript[] =
    "localStorage.clear(); sessionStorage.clear(); location.reload();";

// Hands `script` to the main window if there is one; without it there is nothing to clear.
Status hand_to_main_window(CommandContext& context, std::string_view script) {
  if (!context.windows) {
    return {};
  }
  std::shared_ptr<ScriptWindow> window = context.windows->find_window(kMainWindowLabel);
  if (!window) {
    return {};
  }
  return window->eval_script(script);
}

// Runs `step`. An exception in it (memory running out over a huge record, say) becomes the
// command's failure under `prefix`, never the end of the worker thread.
template <typename Step>
CommandResult failing_with(std::string_view prefix, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (...) {
    return failure(std::string(prefix) + current_exception_text());
  }
}

}  // namespace

CommandResult save_local_time_data_command(const CommandArguments& arguments,
                                           CommandContext& context) {
  return failing_with(kWriteTimeDataFailed, [&]() -> CommandResult {
    // A page that never saw a sync's acceptance still holds the seconds it sent.
    const LocalTimeData record = context.accepted_syncs.with([&](const AcceptedSyncs& accepted) {
      return accepted.applied_to(arguments.time_data("timeData"));
    });
    if (auto saved = RecordAccess(context).save(record, CreateFolder::kYes); !saved) {
      return saved.failure();
    }
    return nlohmann::ordered_json(nullptr);
  });
}

CommandResult load_local_time_data_command(const CommandArguments&, CommandContext& context) {
  return failing_with(kReadTimeDataFailed, [&]() -> CommandResult {
    KORVEL_ASSIGN_OR_RETURN(LoadedRecord loaded, RecordAccess(context).load());
    if (!loaded.record) {
      return nlohmann::ordered_json(nullptr);
    }
    // Each entry with the identity the page and the ledger share for the run.
    nlohmann::ordered_json answer = local_time_data_to_ordered_json(context.accepted_syncs.with(
        [&](AcceptedSyncs& accepted) { return accepted.identified(*loaded.record); }));
    // The page tells the learner; the key is not part of the record and never reaches the file.
    if (loaded.damaged_kept) {
      answer[kDamagedRecordKey] = *loaded.damaged_kept;
    }
    return answer;
  });
}

CommandResult get_time_tracking_status_command(const CommandArguments&, CommandContext& context) {
  return nlohmann::ordered_json(context.state->tracking->with(
      [](const TrackingState& tracking) { return tracking_status_line(tracking); }));
}

CommandResult clear_local_storage_command(const CommandArguments&, CommandContext& context) {
  if (auto removed = RecordAccess(context).remove(); !removed) {
    return removed.failure();
  }
  if (auto handed = hand_to_main_window(context, kClearLocalStorageScript); !handed) {
    return failure(kClearLocalStorageFailed + handed.error());
  }
  return nlohmann::ordered_json(nullptr);
}

CommandResult clear_app_cache_command(const CommandArguments&, CommandContext& context) {
  if (auto handed = hand_to_main_window(context, kClearCacheScript); !handed) {
    return failure(kClearCacheFailed + handed.error());
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace korvel
