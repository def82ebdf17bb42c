// Reporting the record: when a sync runs, what it shows, and an accepted sync whose reset failed.

import { describe, expect, it } from "vitest";
import {
  acceptedWithoutReset,
  answerWith,
  failWith,
  hold,
  type Responder,
} from "../testing/auto-bridge";
import {
  setUpTrackerTests,
  T,
  DAY,
  bridge,
  consoleError,
  open,
  closed,
  record,
  flush,
  at,
  startTracker,
  activity,
  syncs,
  shown,
  accounted,
} from "../testing/time-tracker-harness";
import { READ_TIME_DATA_FAILED, WRITE_TIME_DATA_FAILED } from "../lib/native-texts";

setUpTrackerTests();

// ---- syncing -------------------------------------------------------------------------------

describe("syncing", () => {
  it.each([
    [9, false],
    [10, true],
  ])("a sync request with %i s unsynchronised proceeds: %s", async (total, proceeds) => {
    const { current, does } = await startTracker(record([closed(T - 100, T - 100 + total)]));
    await does((tracker) => tracker.handleManualSync());

    if (proceeds) {
      expect(syncs()).toHaveLength(1);
      expect(current().statusMessage).toBe("✅ Synced 0h 0m successfully");
    } else {
      expect(syncs()).toEqual([]);
      expect(current().isSyncing).toBe(false);
      expect(current().statusMessage).toBe("ℹ️ No significant time to sync");
      await at(2.999);
      expect(current().statusMessage).toBe("ℹ️ No significant time to sync");
      await at(3);
      expect(current().statusMessage).toBe("");
    }
  });

  it.each<[string, number, number, string | null]>([
    ["59 s, synced recently", 59, T - 1000, null],
    ["60 s, synced recently", 60, T - 1000, "✅ Synced 0h 1m successfully"],
    ["30 s, synced exactly a day ago", 30, T + 3600 - DAY, "✅ Synced 0h 0m successfully"],
    ["5 s, synced exactly a day ago", 5, T + 3600 - DAY, "ℹ️ No significant time to sync"],
    ["0 s, synced exactly a day ago", 0, T + 3600 - DAY, "ℹ️ No significant time to sync"],
    ["30 s, synced a second short of a day ago", 30, T + 3601 - DAY, null],
  ])("the hourly check with %s", async (_name, total, lastSync, status) => {
    const sessions = total > 0 ? [closed(T - 2000, T - 2000 + total)] : [];
    const { current, does } = await startTracker(record(sessions, lastSync));
    await does((tracker) => tracker.handleWindowBlurred()); // nothing else adds time

    await at(3599);
    expect(syncs()).toEqual([]);
    expect(current().statusMessage).toBe("");

    await at(3600);
    const synced = status !== null && status.startsWith("✅");
    expect(syncs()).toEqual(synced ? [record(sessions, lastSync)] : []);
    expect(current().statusMessage).toBe(status ?? "");
  });

  it.each([
    [3725, "✅ Synced 1h 2m successfully"],
    [59, "✅ Synced 0h 0m successfully"],
  ])("a successful sync of %i s reports %s and holds the reset record", async (total, text) => {
    const { current, does } = await startTracker(record([closed(T - 5000, T - 5000 + total)]));
    await at(2);
    await does((tracker) => tracker.handleManualSync());

    expect(current().statusMessage).toBe(text);
    expect(current().isSyncing).toBe(false);
    expect(shown(current())).toEqual(record([], T + 2));
    await at(6.999);
    expect(current().statusMessage).toBe(text);
    await at(7);
    expect(current().statusMessage).toBe("");
  });

  it("marks the sync as running from the start until it ends", async () => {
    const { current, does } = await startTracker(record([closed(T - 100, T)]));
    bridge.respondOnce("sync_time_data", hold);
    await does((tracker) => tracker.handleManualSync());

    expect(current().isSyncing).toBe(true);
    expect(current().statusMessage).toBe("🔄 Syncing time data...");
    await does((tracker) => tracker.handleManualSync());
    expect(syncs()).toHaveLength(1);

    bridge.release(bridge.held[0]);
    await flush();
    expect(current().isSyncing).toBe(false);
  });

  it.each<[string, string, Responder, string, unknown[] | null]>([
    ["yields false", "sync_time_data", answerWith(false), "⚠️ Sync failed, will retry later", null],
    ["yields null", "sync_time_data", answerWith(null), "⚠️ Sync failed, will retry later", null],
    [
      "rejects",
      "sync_time_data",
      failWith("No device info available"),
      "❌ Sync error: No device info available",
      ["Sync error:", "No device info available"],
    ],
    [
      "is followed by a failed reload",
      "load_local_time_data",
      failWith(`${READ_TIME_DATA_FAILED}denied`),
      "❌ Sync error: Failed to read time data: denied",
      ["Sync error:", `${READ_TIME_DATA_FAILED}denied`],
    ],
  ])("a sync that %s", async (_name, cmd, responder, text, errorLine) => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    bridge.respond(cmd, responder);
    await at(100);
    activity();
    await does((tracker) => tracker.handleManualSync());

    expect(syncs()).toEqual([record([closed(T - 200, T - 100), open(T, 100)])]);
    expect(current().statusMessage).toBe(text);
    expect(current().isSyncing).toBe(false);
    if (errorLine) expect(consoleError).toHaveBeenCalledWith(...errorLine);
    else expect(consoleError).not.toHaveBeenCalled();
    await at(104.999);
    expect(current().statusMessage).toBe(text);
    await at(105);
    expect(current().statusMessage).toBe("");
  });

  it("after a refused sync keeps the record the save left, and the next check tries again", async () => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    bridge.respondOnce("sync_time_data", answerWith(false));
    await at(100);
    activity();
    await does((tracker) => tracker.handleManualSync());
    expect(shown(current())).toEqual(record([closed(T - 200, T - 100), open(T, 100)]));

    await does((tracker) => tracker.handleWindowBlurred());
    await at(3600);
    expect(syncs()).toHaveLength(2);
    expect(current().statusMessage).toBe("✅ Synced 0h 3m successfully");
  });

  it("announces the daily sync at once and runs it 5 s later", async () => {
    const { current } = await startTracker(record([closed(T - 200, T - 100)], T - DAY));
    expect(current().statusMessage).toBe("📅 Time for daily sync...");

    await at(4.999);
    expect(syncs()).toEqual([]);
    await at(5);
    expect(syncs()).toEqual([record([closed(T - 200, T - 100)], T - DAY)]);
  });

  it("skips the daily sync when a sync is already running", async () => {
    const { does } = await startTracker(record([closed(T - 200, T - 100)], T - DAY));
    bridge.respondOnce("sync_time_data", hold);
    await at(1);
    await does((tracker) => tracker.handleManualSync());
    expect(syncs()).toHaveLength(1);

    await at(6);
    expect(syncs()).toHaveLength(1);
    bridge.release(bridge.held[0]);
    await flush();
    expect(syncs()).toHaveLength(1);
  });
});

// ---- a sync the server accepted ------------------------------------------------------------

describe("a sync whose local reset fails", () => {
  const WRITE_DENIED = `${WRITE_TIME_DATA_FAILED}Permission denied (os error 13)`;

  it.each<[string, string, boolean]>([
    ["the data folder is unknown", "Could not determine app data directory", true],
    ["the reset cannot be serialised", "Failed to serialize time data: bad number", true],
    ["the reset cannot be written", WRITE_DENIED, true],
    ["there is no device information", "No device info available", false],
    [
      "the bridge refuses the argument",
      "invalid args `timeData` for command `sync_time_data`: missing required key timeData",
      false,
    ],
  ])("when %s (%j) the sync counts as accepted: %s", async (_name, rejection, accepted) => {
    const before = record([closed(T - 200, T - 100)]);
    const { current, does } = await startTracker(before);
    // The folder cannot be written: saves fail as the reset did.
    bridge.respond("save_local_time_data", failWith(WRITE_DENIED));
    bridge.respondOnce(
      "sync_time_data",
      accepted ? acceptedWithoutReset(bridge, rejection) : failWith(rejection),
    );
    await at(100);
    activity();
    await does((tracker) => tracker.handleManualSync());

    const sent = record([closed(T - 200, T - 100), open(T, 100)]);
    expect(syncs()).toEqual([sent]);
    expect(bridge.stored).toEqual(before);
    // Accepted: the page holds the record as the native side's next save will leave it, so no
    // check reports the sent seconds again.
    expect(shown(current())).toEqual(accepted ? record([], T + 100) : before);
    expect(current().statusMessage).toBe(
      accepted
        ? "⚠️ Synced 0h 3m, but it could not be stored locally"
        : `❌ Sync error: ${rejection}`,
    );
    expect(bridge.serverSeconds).toBe(accepted ? 200 : 0);

    // The hourly check may send the record again: the platform gets what it did not have,
    // and no second it already has.
    await at(3600);
    expect(syncs()).toHaveLength(2);
    expect(bridge.serverSeconds).toBe(200);

    // Once the folder is writable again, the next save replaces the stale file; the native side
    // takes out what the platform accepted.
    bridge.respond("save_local_time_data", bridge.native);
    await at(3700);
    activity();
    await at(3900);
    expect(bridge.stored?.sessions).toEqual([]);
    expect(shown(current())).toEqual(bridge.stored);
    // The hourly check synced again what the platform did not get; nothing is counted twice.
    expect(accounted()).toBe(200);
  });

  it("keeps the sessions stored while the sync ran", async () => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    bridge.respondOnce("sync_time_data", hold);
    await at(100);
    activity();
    await does((tracker) => tracker.handleManualSync());
    await at(110);
    await does((tracker) => tracker.handleWindowBlurred());

    bridge.acceptWithoutReset(bridge.held[0], WRITE_DENIED);
    await at(120);

    // The next save stores the record without what the platform accepted.
    await at(170);
    activity();
    await at(180);
    await does((tracker) => tracker.handleWindowBlurred());
    expect(bridge.stored).toEqual(
      record([closed(T + 100, T + 110), closed(T + 170, T + 180)], T + 110),
    );
    expect(shown(current())).toEqual(bridge.stored);
    expect(accounted()).toBe(220);
  });
});
