import { act, cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import {
  answerWith,
  failWith,
  hold,
  installAutoBridge,
  type AutoBridge,
  type BridgeAnswer,
  type Responder,
} from "../testing/auto-bridge";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import { useTimeTracker, type TimeTracker } from "./use-time-tracker";

/** Page load, in seconds since the epoch. */
const T = 1_700_000_000;
const DAY = 86_400;
const ACTIVITY_EVENTS = ["click", "keypress", "scroll", "touchstart", "mousemove"];

const DEVICE: DeviceInfo = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

let bridge: AutoBridge;
let consoleLog: MockInstance<typeof console.log>;
let consoleError: MockInstance<typeof console.error>;
let addListener: MockInstance<typeof document.addEventListener>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T * 1000);
  bridge = installAutoBridge();
  consoleLog = vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  addListener = vi.spyOn(document, "addEventListener");
});

afterEach(async () => {
  cleanup();
  await vi.advanceTimersByTimeAsync(0); // lets the final save of the removal reach the bridge
  // The tracker leaves its activity listeners on the document on purpose; a test must not
  // hand them to the next one.
  for (const [type, listener, options] of addListener.mock.calls) {
    if (ACTIVITY_EVENTS.includes(type)) document.removeEventListener(type, listener, options);
  }
  bridge.uninstall();
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// ---- helpers -------------------------------------------------------------------------------

function open(start: number, duration: number): TimeSession {
  return { start_time: start, end_time: null, duration };
}

function closed(start: number, end: number): TimeSession {
  return { start_time: start, end_time: end, duration: end - start };
}

function record(sessions: TimeSession[], lastSync = T - 1000): LocalTimeData {
  return {
    device_id: DEVICE.device_id,
    sessions,
    last_sync: lastSync,
    total_unsync_time: sessions.reduce((total, session) => total + session.duration, 0),
  };
}

/** Lets every pending answer and the work that waits on it run. */
async function flush(): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** Runs the clock, timers included, to `seconds` after page load. */
async function at(seconds: number): Promise<void> {
  const target = (T + seconds) * 1000;
  await act(async () => {
    await vi.advanceTimersByTimeAsync(target - Date.now());
  });
}

/** Starts a handler of the tracker, not waiting for it (it may wait on a held call). */
async function run(step: (tracker: TimeTracker) => unknown, tracker: () => TimeTracker) {
  act(() => {
    void step(tracker());
  });
  await flush();
}

async function startTracker(stored: LocalTimeData | null = null) {
  bridge.stored = stored;
  const hook = renderHook(() => useTimeTracker(DEVICE));
  await flush();
  const current = () => hook.result.current;
  return {
    hook,
    current,
    /** Runs a handler of the tracker and lets what it started finish. */
    does: (step: (tracker: TimeTracker) => unknown) => run(step, current),
  };
}

function activity(): void {
  fireEvent.mouseMove(document);
}

function saves(): LocalTimeData[] {
  return bridge.timeDataOf("save_local_time_data");
}

function syncs(): LocalTimeData[] {
  return bridge.timeDataOf("sync_time_data");
}

function logged(text: string): boolean {
  return consoleLog.mock.calls.some((args) => args[0] === text);
}

// ---- start-up ------------------------------------------------------------------------------

describe("start of tracking", () => {
  it("starts only once device information arrives, and not again while a record is held", async () => {
    const hook = renderHook(
      (props: { device: DeviceInfo | null }) => useTimeTracker(props.device),
      {
        initialProps: { device: null as DeviceInfo | null },
      },
    );
    await flush();
    expect(bridge.commands()).toEqual([]);

    hook.rerender({ device: DEVICE });
    await flush();
    expect(bridge.commands()).toEqual(["load_local_time_data", "save_local_time_data"]);

    hook.rerender({ device: { ...DEVICE } });
    await flush();
    expect(bridge.commands()).toEqual(["load_local_time_data", "save_local_time_data"]);
  });

  it("creates, holds and stores a record for this device when none is stored", async () => {
    vi.setSystemTime(T * 1000 + 999);
    const { current } = await startTracker();

    const created = record([], T);
    expect(saves()).toEqual([created]);
    expect(current().timeRecord).toEqual(created);
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe(T * 1000 + 999);
  });

  it("holds a stored record as it is and stores nothing", async () => {
    const stored = record([closed(T - 500, T - 400)]);
    const { current } = await startTracker(stored);

    expect(current().timeRecord).toEqual(stored);
    expect(saves()).toEqual([]);
    expect(current().statusMessage).toBe("");
  });

  it("attaches five passive activity listeners and arms the inactivity timer", async () => {
    await startTracker();

    const attached = addListener.mock.calls.filter(([type]) => ACTIVITY_EVENTS.includes(type));
    expect(attached.map(([type]) => type).sort()).toEqual([...ACTIVITY_EVENTS].sort());
    for (const [, , options] of attached) expect(options).toEqual({ passive: true });
    // The save timer, the sync check timer and the inactivity timer.
    expect(vi.getTimerCount()).toBe(3);
  });

  it.each<[string, string, string, boolean]>([
    ["the load rejects", "load_local_time_data", "Failed to parse time data: eof", false],
    [
      "storing the new record rejects",
      "save_local_time_data",
      "Failed to write time data: denied",
      true,
    ],
  ])("when %s: status, no timers, no listeners", async (_name, cmd, error, holdsRecord) => {
    bridge.respond(cmd, failWith(error));
    const { current } = await startTracker();

    expect(consoleError).toHaveBeenCalledWith("Failed to initialize time tracking:", error);
    expect(current().statusMessage).toBe("⚠️ Time tracking initialization failed");
    expect(current().timeRecord).toEqual(holdsRecord ? record([], T) : null);
    expect(vi.getTimerCount()).toBe(0);
    expect(addListener.mock.calls.filter(([type]) => ACTIVITY_EVENTS.includes(type))).toEqual([]);

    const callsSoFar = bridge.calls.length;
    await at(2 * 3600);
    expect(bridge.calls).toHaveLength(callsSoFar);
    expect(current().statusMessage).toBe("⚠️ Time tracking initialization failed");
  });

  it("a repeated initialisation restarts the timers once and attaches no second listener", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.initTimeTracking());

    expect(addListener.mock.calls.filter(([type]) => ACTIVITY_EVENTS.includes(type))).toHaveLength(
      ACTIVITY_EVENTS.length,
    );
    expect(vi.getTimerCount()).toBe(3);
    expect(current().timeRecord).toEqual(record([], T));

    await at(200);
    activity(); // keeps the session open past the saves below
    const before = saves().length;
    await at(300);
    expect(saves()).toHaveLength(before);
    await at(310);
    expect(saves().slice(before)).toEqual([record([open(T, 310)], T)]);
  });
});

// ---- sessions ------------------------------------------------------------------------------

describe("sessions", () => {
  it("stores a save, a blur and a focus as one closed session and a new open one", async () => {
    const { current, does } = await startTracker();

    await at(200);
    activity();
    await at(300);
    expect(bridge.stored).toEqual(record([open(T, 300)], T));
    expect(logged("Time saved locally: 300s (Total unsync: 300s)")).toBe(true);

    await at(400);
    await does((tracker) => tracker.handleWindowBlurred());
    expect(bridge.stored).toEqual(record([closed(T, T + 400)], T));
    expect(current().timeRecord?.total_unsync_time).toBe(400);
    expect(current().isTracking).toBe(false);
    expect(current().sessionStartAt).toBe((T + 400) * 1000);
    expect(logged("Window blurred - ending session")).toBe(true);
    expect(logged("Time saved locally: 400s (Total unsync: 400s)")).toBe(true);

    await at(500);
    await does((tracker) => tracker.handleWindowFocused());
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 500) * 1000);
    expect(logged("Window focused - starting new session")).toBe(true);

    await at(600);
    expect(bridge.stored).toEqual(record([closed(T, T + 400), open(T + 500, 100)], T));
    expect(current().timeRecord).toEqual(bridge.stored);
  });

  it("stores nothing for a blur 4 s after a focus and ends tracking", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(20);
    await does((tracker) => tracker.handleWindowFocused());
    const before = saves().length;
    const held = current().timeRecord;

    await at(24);
    await does((tracker) => tracker.handleWindowBlurred());

    expect(saves()).toHaveLength(before);
    expect(current().timeRecord).toBe(held);
    expect(current().isTracking).toBe(false);
  });

  it("ignores a second blur and a focus while active", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowFocused());
    expect(current().sessionStartAt).toBe(T * 1000);
    expect(logged("Window focused - starting new session")).toBe(false);

    await does((tracker) => tracker.handleWindowBlurred());
    const before = saves().length;
    consoleLog.mockClear();
    await at(20);
    await does((tracker) => tracker.handleWindowBlurred());
    expect(saves()).toHaveLength(before);
    expect(consoleLog).not.toHaveBeenCalled();
  });

  it.each<[string, (tracker: TimeTracker) => void]>([
    ["a closing", (tracker) => tracker.handleWindowClosing()],
    [
      "a blur and a focus",
      (tracker) => {
        tracker.handleWindowBlurred();
        tracker.handleWindowFocused();
      },
    ],
  ])("after %s in one second the new session is a separate entry", async (_name, step) => {
    const { current, does } = await startTracker();
    await at(100.2);
    await does(step);
    expect(current().isTracking).toBe(true);
    expect(Math.floor(current().sessionStartAt / 1000)).toBe(T + 100);

    await at(150);
    activity();
    await at(300);
    expect(bridge.stored).toEqual(record([closed(T, T + 100), open(T + 100, 200)], T));
  });

  it("ends the session after five minutes without input and starts one on the next input", async () => {
    const { current } = await startTracker();
    await at(299);
    expect(current().isTracking).toBe(true);

    await at(300);
    expect(logged("User inactive, ending session")).toBe(true);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 300)], T));

    await at(400);
    activity();
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 400) * 1000);
    expect(current().lastActivityAt).toBe((T + 400) * 1000);
    expect(logged("Activity detected - starting new session")).toBe(true);

    await at(699);
    expect(current().isTracking).toBe(true);
    await at(700);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 300), closed(T + 400, T + 700)], T));
  });

  it("drops the oldest session beyond 100 and totals the 100 that remain", async () => {
    const old = Array.from({ length: 100 }, (_, i) =>
      closed(T - 10_000 + i * 50, T - 10_000 + i * 50 + i + 1),
    );
    await startTracker(record(old));
    await at(150);
    activity();
    await at(300);

    const stored = bridge.stored as LocalTimeData;
    expect(stored.sessions).toHaveLength(100);
    expect(stored.sessions[0]).toEqual(old[1]);
    expect(stored.sessions[99]).toEqual(open(T, 300));
    // Durations 2 to 100 of the old sessions, and the new one.
    expect(stored.total_unsync_time).toBe(5049 + 300);
  });

  it.each<[string, number, (tracker: TimeTracker) => void, boolean]>([
    ["the save timer", 300, () => {}, true],
    ["a blur", 100, (tracker) => tracker.handleWindowBlurred(), false],
  ])(
    "a failed save by %s keeps the held record and the session start",
    async (_name, when, step, tracking) => {
      const { current, does } = await startTracker();
      const held = current().timeRecord;
      bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
      await at(50);
      activity();
      await at(when);
      await does(step);

      expect(consoleError).toHaveBeenCalledWith(
        "Failed to save time data:",
        "Failed to write time data: disk full",
      );
      expect(current().timeRecord).toBe(held);
      expect(current().sessionStartAt).toBe(T * 1000);
      expect(current().isTracking).toBe(tracking);
      expect(bridge.stored).toEqual(record([], T));
    },
  );

  it("stores the same session again, longer, at the save after a failed one", async () => {
    await startTracker();
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
    await at(150);
    activity();
    await at(300);
    await at(400);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T, 600)], T));
  });

  it("on removal stops its timers and ends the session with a final save", async () => {
    const removeListener = vi.spyOn(document, "removeEventListener");
    const { hook } = await startTracker();
    await at(100);

    hook.unmount();
    await flush();

    expect(bridge.stored).toEqual(record([closed(T, T + 100)], T));
    expect(vi.getTimerCount()).toBe(0);
    expect(removeListener.mock.calls.filter(([type]) => ACTIVITY_EVENTS.includes(type))).toEqual(
      [],
    );
    const callsSoFar = bridge.calls.length;
    await at(2 * 3600);
    expect(bridge.calls).toHaveLength(callsSoFar);
  });
});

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
    expect(current().timeRecord).toEqual(record([], T + 2));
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
      failWith("Failed to read time data: denied"),
      "❌ Sync error: Failed to read time data: denied",
      ["Sync error:", "Failed to read time data: denied"],
    ],
  ])("a sync that %s", async (_name, cmd, responder, text, errorLine) => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    bridge.respond(cmd, responder);
    await at(100);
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
    await does((tracker) => tracker.handleManualSync());
    expect(current().timeRecord).toEqual(record([closed(T - 200, T - 100), open(T, 100)]));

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
    expect(syncs()).toEqual([record([closed(T - 200, T - 100), open(T, 5)], T - DAY)]);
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

// ---- time is neither counted twice nor lost ----------------------------------------------

describe("accounting across syncs and overlapping saves", () => {
  /** Seconds the server was sent plus those still stored locally. */
  function accounted(): number {
    const sent = syncs().reduce((total, synced) => total + synced.total_unsync_time, 0);
    return sent + (bridge.stored?.total_unsync_time ?? 0);
  }

  it("continues the open session from the synced end point, sending no second twice", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    await at(300);
    await at(350);
    await does((tracker) => tracker.handleManualSync());

    expect(syncs()).toEqual([record([open(T, 350)], T)]);
    expect(current().sessionStartAt).toBe((T + 350) * 1000);
    expect(current().timeRecord).toEqual(record([], T + 350));

    await at(400);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T + 350, 250)], T + 350));
    expect(accounted()).toBe(600);

    await at(650);
    await does((tracker) => tracker.handleManualSync());
    expect(syncs()[1]).toEqual(record([open(T + 350, 300)], T + 350));
    expect(accounted()).toBe(650);
  });

  it("continues from the synced copy when the save before the sync failed", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    await at(300);
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: busy"));
    await at(350);
    await does((tracker) => tracker.handleManualSync());

    expect(syncs()).toEqual([record([open(T, 300)], T)]);
    expect(current().sessionStartAt).toBe((T + 300) * 1000);
    await at(400);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T + 300, 300)], T + 350));
    expect(accounted()).toBe(600);
  });

  /** Tracks from page load and starts at T + 350 a sync whose answer the test releases. */
  async function startHeldSync() {
    const tracker = await startTracker();
    await at(200);
    activity();
    bridge.respondOnce("sync_time_data", hold);
    await at(350);
    await tracker.does((t) => t.handleManualSync());
    expect(syncs()).toEqual([record([open(T, 350)], T)]);
    return tracker;
  }

  async function releaseSync(): Promise<void> {
    bridge.release(bridge.held[0]);
    await flush();
  }

  it("keeps a blur's ending save that lands while the sync runs", async () => {
    const { current, does } = await startHeldSync();
    await at(360);
    await does((tracker) => tracker.handleWindowBlurred());
    expect(bridge.stored).toEqual(record([closed(T, T + 360)], T));

    await at(370);
    await releaseSync();

    const expected = record([closed(T + 350, T + 360)], T + 370);
    expect(current().statusMessage).toBe("✅ Synced 0h 5m successfully");
    expect(current().timeRecord).toEqual(expected);
    expect(bridge.stored).toEqual(expected);
    expect(current().isTracking).toBe(false);
    expect(accounted()).toBe(360);
  });

  it("keeps the save timer's save that lands while the sync runs", async () => {
    const { current } = await startHeldSync();
    await at(450);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T, 600)], T));

    await at(610);
    await releaseSync();

    const expected = record([open(T + 350, 250)], T + 610);
    expect(current().timeRecord).toEqual(expected);
    expect(bridge.stored).toEqual(expected);
    expect(current().sessionStartAt).toBe((T + 350) * 1000);
    expect(accounted()).toBe(600);

    await at(700);
    activity();
    await at(900);
    expect(bridge.stored).toEqual(record([open(T + 350, 550)], T + 610));
    expect(accounted()).toBe(900);
  });

  it("keeps the unsent time when the reload after a successful sync fails", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    bridge.respondOnce("load_local_time_data", failWith("Failed to read time data: denied"));
    await at(350);
    await does((tracker) => tracker.handleManualSync());

    expect(current().statusMessage).toBe("❌ Sync error: Failed to read time data: denied");
    expect(current().timeRecord?.sessions).toEqual([]);
    await at(450);
    activity();
    await at(600);
    expect(bridge.stored?.sessions).toEqual([open(T + 350, 250)]);
    expect(accounted()).toBe(600);
  });

  it.each<[string, BridgeAnswer | undefined]>([
    ["stored", undefined],
    ["refused", { ok: false, error: "Failed to write time data: busy" }],
  ])(
    "stores overlapping saves in the order they started when the first is %s",
    async (_name, answer) => {
      const { current, does } = await startTracker();
      await at(200);
      activity();
      bridge.respondOnce("save_local_time_data", hold);
      await at(300);
      expect(bridge.held).toHaveLength(1);

      await at(310);
      await does((tracker) => tracker.handleWindowBlurred());
      const before = saves().length;
      expect(before).toBe(2); // the new record and the held timer save; the blur's save waits

      bridge.release(bridge.held[0], answer);
      await flush();

      expect(saves()).toHaveLength(3);
      expect(saves()[2]).toEqual(record([closed(T, T + 310)], T));
      expect(bridge.stored).toEqual(record([closed(T, T + 310)], T));
      expect(current().timeRecord).toEqual(bridge.stored);
    },
  );
});
