#pragma once

#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/output.h"
#include "commands/record_durability.h"
#include "commands/syncs_in_flight.h"
#include "device/device_identity.h"
#include "platform_client/http_client.h"
#include "shell/window.h"
#include "state/app_state.h"
#include "time_record/record_write_lane.h"
#include "time_record/sync_acceptance.h"
#include "time_record/time_store.h"

namespace korvel {

// Everything a command may reach besides its arguments. The shell builds one for the run; tests
// build theirs with a temporary data folder, a loopback server and a recording window.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<WindowLookup> windows;  // null: there is no main window
  TimeStore store;
  // What the run knows of the record beyond the file; reached through RecordAccess.
  RecordDurability durability;
  // Every write of the stored record runs here, one at a time, in the order it was received.
  RecordWriteLane record_lane;
  // What the syncs the platform accepted in this run sent; later saves are cleared of it.
  Guarded<AcceptedSyncs> accepted_syncs;
  // Held by a sync from before it reads what was accepted until its own acceptance is stored:
  // two dashboard documents (one left while its sync was on the network) never report the same
  // seconds.
  std::mutex sync_turn;
  // The syncs whose request is out and whose outcome is not stored yet: the exit waits for them.
  SyncsInFlight syncs_in_flight;
  DeviceIdentitySources device_sources;
  HttpSettings http;
  Clock clock = unix_now_secs;
  LineSink out = stdout_sink();
};

}  // namespace korvel
