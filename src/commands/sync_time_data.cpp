#include "commands/sync_time_data.h"

#include "base/current_exception.h"
#include "commands/record_durability.h"
#include "platform_client/platform_client.h"
#include "time_record/time_store.h"

namespace korvel {
namespace {

// The platform has the seconds of `sent`. They leave the record on disk now (saves received
// before the answer are on disk already), and every later save is cleared of them: the page may
// have handed over a record built before it saw the answer. The folder is not created, since a
// record that was never saved has no folder to reset into.
// REQUIRES: runs in the record's write lane.
Status store_acceptance(CommandContext& context, const LocalTimeData& sent, std::uint64_t now) {
  context.accepted_syncs.with([&](AcceptedSyncs& accepted) { accepted.remember(sent, now); });
  // An unreadable record is kept aside and the reset starts from nothing.
  return RecordAccess(context).store_acceptance([&](const std::optional<LocalTimeData>& readable) {
    return context.accepted_syncs.with([&](const AcceptedSyncs& accepted) {
      return accepted.after_acceptance(readable, sent, now);
    });
  });
}

// Writes down what is about to be sent, in the record's turn: no request goes out when that
// cannot be done, since the acceptance could then be lost with the run.
Status prepare_request(CommandContext& context, const LocalTimeData& sent) {
  return context.record_lane.run_in_turn([&] { return RecordAccess(context).prepare_sync(sent); });
}

}  // namespace

CommandResult sync_time_data_command(const CommandArguments& arguments, CommandContext& context) {
  // Set once the platform has the report: from then on a failure is one of the local write,
  // never a failed sync, so that the page does not send the same time again.
  bool reported = false;
  try {
    // A document that loaded the record before an earlier acceptance reached the disk still
    // holds the seconds that sync sent; they are reported once.
    std::lock_guard turn(context.sync_turn);
    const LocalTimeData data = context.accepted_syncs.with([&](const AcceptedSyncs& accepted) {
      return accepted.applied_to(arguments.time_data("timeData"));
    });
    PlatformEndpoint endpoint{context.state->base_url, context.http};
    // From the moment the request is out the platform may accept it: the exit then waits for
    // the answer, and this sync counts until its outcome is stored.
    std::optional<SyncsInFlight::Mark> in_flight;
    endpoint.http.on_request_sent = [&] { in_flight.emplace(context.syncs_in_flight); };
    const std::optional<DeviceInfo> device = context.state->device_info.copy();
    if (!device) {
      return failure(kNoDeviceInfoError);
    }

    const bool nothing_to_report = data.total_unsync_time == 0 && data.sessions.empty();
    if (!nothing_to_report) {
      if (auto prepared = prepare_request(context, data); !prepared) {
        context.out(std::string(kSyncFailedPrefix) + prepared.error());
        return nlohmann::ordered_json(false);
      }
      if (!send_bulk_time_update(endpoint, *device, data, context.out)) {
        RecordAccess(context).sync_refused();
        return nlohmann::ordered_json(false);
      }
    }
    reported = true;
    const std::uint64_t now = context.clock();
    if (!nothing_to_report) {
      // On disk before anything else happens: the run may end while the reset waits its turn.
      RecordAccess(context).sync_accepted(now);
    }

    // The page hears of the acceptance only once the record on disk no longer holds the time.
    if (auto stored =
            context.record_lane.run_in_turn([&] { return store_acceptance(context, data, now); });
        !stored) {
      return stored.failure();
    }
    return nlohmann::ordered_json(true);
  } catch (...) {
    // An exception is this command's failure, never the end of the worker thread.
    if (reported) {
      return failure(kWriteTimeDataFailed + current_exception_text());
    }
    print_current_exception(context.out, kSyncFailedPrefix);
    return nlohmann::ordered_json(false);
  }
}

}  // namespace korvel
