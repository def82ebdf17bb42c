import { act, cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { LEAVE_SAVE_LIMIT_MS } from "../config/tracking";
import {
  acceptedWithoutReset,
  answerWith,
  failWith,
  hold,
  holdAnswer,
  installAutoBridge,
  type AutoBridge,
  type BridgeAnswer,
  type Responder,
} from "../testing/auto-bridge";
import { withoutPieces } from "../testing/native-record-rules";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import { useTimeTracker, type TimeTracker } from "./use-time-tracker";
import { LEARNER_INPUT_EVENTS } from "../lib/learner-input";

/** Page load, in seconds since the epoch. */
const T = 1_700_000_000;
const DAY = 86_400;
/** Every listener the tracker leaves on the page. */
const PAGE_EVENTS = [...LEARNER_INPUT_EVENTS, "scroll", "visibilitychange", "pagehide", "pageshow"];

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
let addWindowListener: MockInstance<typeof window.addEventListener>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T * 1000);
  bridge = installAutoBridge();
  consoleLog = vi.spyOn(console, "log").mockImplementation(() => {});
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  addListener = vi.spyOn(document, "addEventListener");
  addWindowListener = vi.spyOn(window, "addEventListener");
});

afterEach(async () => {
  cleanup();
  await vi.advanceTimersByTimeAsync(0); // lets the final save of the removal reach the bridge
  // The tracker leaves its listeners on the page on purpose; a test must not hand them to the
  // next one.
  for (const [type, listener, options] of addListener.mock.calls) {
    if (PAGE_EVENTS.includes(type)) document.removeEventListener(type, listener, options);
  }
  for (const [type, listener, options] of addWindowListener.mock.calls) {
    if (PAGE_EVENTS.includes(type)) window.removeEventListener(type, listener, options);
  }
  bridge.uninstall();
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setVisibility("visible");
  document.body.innerHTML = "";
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
  let renders = 0;
  const hook = renderHook(() => {
    renders += 1;
    return useTimeTracker(DEVICE);
  });
  await flush();
  const current = () => hook.result.current;
  return {
    hook,
    current,
    renders: () => renders,
    /** Runs a handler of the tracker and lets what it started finish. */
    does: (step: (tracker: TimeTracker) => unknown) => run(step, current),
  };
}

function activity(): void {
  fireEvent.mouseMove(document);
}

function setVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
}

// The records as the file would hold them: the pieces that name each entry for the run are
// checked where they matter, not in every figure.
function saves(): LocalTimeData[] {
  return bridge.timeDataOf("save_local_time_data").map(withoutPieces);
}

function syncs(): LocalTimeData[] {
  return bridge.timeDataOf("sync_time_data").map(withoutPieces);
}

function shown(tracker: TimeTracker): LocalTimeData | null {
  return tracker.timeRecord && withoutPieces(tracker.timeRecord);
}

function logged(text: string): boolean {
  return consoleLog.mock.calls.some((args) => args[0] === text);
}

/** Seconds the platform accepted plus those still stored locally. */
function accounted(): number {
  return bridge.serverSeconds + (bridge.stored?.total_unsync_time ?? 0);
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

    // The new record is stored, then read back as the native side stored it.
    const started = ["load_local_time_data", "save_local_time_data", "load_local_time_data"];
    hook.rerender({ device: DEVICE });
    await flush();
    expect(bridge.commands()).toEqual(started);

    hook.rerender({ device: { ...DEVICE } });
    await flush();
    expect(bridge.commands()).toEqual(started);
  });

  it("creates, holds and stores a record for this device when none is stored", async () => {
    vi.setSystemTime(T * 1000 + 999);
    const { current } = await startTracker();

    const created = record([], T);
    expect(saves()).toEqual([created]);
    expect(shown(current())).toEqual(created);
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe(T * 1000 + 999);
    expect(current().unstoredSeconds).toBe(0);
  });

  it("holds a stored record as it is and stores nothing", async () => {
    const stored = record([closed(T - 500, T - 400)]);
    const { current } = await startTracker(stored);

    expect(shown(current())).toEqual(stored);
    expect(saves()).toEqual([]);
    expect(current().statusMessage).toBe("");
  });

  it("says where a record that could not be read was kept, and stores the fresh one", async () => {
    const fresh = record([], T);
    bridge.respondOnce(
      "load_local_time_data",
      answerWith({ ...fresh, damaged_record: "/home/l/korvel/time_data.json.damaged-1700000000" }),
    );
    const { current } = await startTracker();

    expect(current().statusMessage).toBe(
      "⚠️ The stored time could not be read; it was kept as time_data.json.damaged-1700000000 and a new record started",
    );
    // The key names nothing of the record: it is not held and not sent back.
    expect(shown(current())).toEqual(fresh);
    expect(bridge.timeDataOf("save_local_time_data")).toEqual([fresh]);
  });

  it("attaches passive activity listeners, scroll in the capture phase, and arms the inactivity timer", async () => {
    await startTracker();

    const attached = addListener.mock.calls.filter(([type]) =>
      [...LEARNER_INPUT_EVENTS, "scroll"].includes(type),
    );
    expect(attached.map(([type]) => type).sort()).toEqual(
      [...LEARNER_INPUT_EVENTS, "scroll"].sort(),
    );
    for (const [type, , options] of attached) {
      expect(options).toEqual(
        type === "scroll" ? { passive: true, capture: true } : { passive: true },
      );
    }
    const pageEvents = [
      ...addListener.mock.calls.map(([type]) => type),
      ...addWindowListener.mock.calls.map(([type]) => type),
    ].filter((type) => ["visibilitychange", "pagehide", "pageshow"].includes(type));
    expect(pageEvents.sort()).toEqual(["pagehide", "pageshow", "visibilitychange"]);
    // The save timer, the sync check timer and the inactivity timer.
    expect(vi.getTimerCount()).toBe(3);
  });

  it.each<[string, string, string]>([
    ["the load rejects", "load_local_time_data", "Failed to read time data: Input/output error"],
    ["storing the new record rejects", "save_local_time_data", "Failed to write time data: full"],
  ])(
    "when %s, tracks on, tries again and stores the time from page load once it can",
    async (_name, cmd, error) => {
      bridge.respond(cmd, failWith(error));
      const { current } = await startTracker();
      expect(consoleError).toHaveBeenCalledWith(
        cmd === "load_local_time_data"
          ? "Failed to initialize time tracking:"
          : "Failed to save time data:",
        error,
      );
      if (cmd === "load_local_time_data") {
        expect(current().statusMessage).toBe("⚠️ Time tracking initialization failed");
      }
      expect(current().isTracking).toBe(true);
      expect(addListener.mock.calls.filter(([type]) => PAGE_EVENTS.includes(type))).not.toEqual([]);

      // Each attempt fails while the fault lasts, and the tracker keeps trying.
      await at(30);
      activity();
      await at(60);
      expect(bridge.commands().filter((name) => name === cmd).length).toBeGreaterThan(3);
      expect(bridge.stored).toBeNull();

      bridge.respond(cmd, bridge.native);
      activity();
      await at(70);
      expect(bridge.stored?.sessions).toEqual([open(T, 60)]);
      expect(current().statusMessage).toBe("");
      expect(current().unstoredSeconds).toBe(0);
    },
  );

  it("a repeated initialisation restarts the timers once and attaches no second listener", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.initTimeTracking());

    expect(addListener.mock.calls.filter(([type]) => PAGE_EVENTS.includes(type))).toHaveLength(
      LEARNER_INPUT_EVENTS.length + 2,
    );
    expect(vi.getTimerCount()).toBe(3);
    // The running session goes to disk with the start.
    expect(shown(current())).toEqual(record([open(T, 10)], T));

    // The save timer counts from the second start (10 s): it stores at 310 s, not at 300 s.
    await at(280);
    activity();
    await at(281);
    const before = saves().length;
    await at(287);
    activity();
    await at(300);
    expect(saves()).toHaveLength(before);
    await at(310);
    expect(saves().slice(before)).toEqual([record([open(T, 287)], T)]);
  });
});

// ---- sessions ------------------------------------------------------------------------------

describe("sessions", () => {
  it("stores a save, a blur and a focus as one closed session and a new open one", async () => {
    const { current, does } = await startTracker();

    await at(200);
    activity();
    await at(300);
    // The open session counts up to the last activity, not up to the save.
    expect(bridge.stored).toEqual(record([open(T, 200)], T));
    expect(logged("Time saved locally: 200s (Total unsync: 200s)")).toBe(true);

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

    await at(550);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([closed(T, T + 400), open(T + 500, 50)], T));
    expect(shown(current())).toEqual(bridge.stored);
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
    expect(bridge.stored).toEqual(record([closed(T, T + 100), open(T + 100, 50)], T));
  });

  it("at 100 sessions merges the two oldest closed ones and keeps every second", async () => {
    const old = Array.from({ length: 100 }, (_, i) =>
      closed(T - 10_000 + i * 50, T - 10_000 + i * 50 + i + 1),
    );
    await startTracker(record(old));
    await at(150);
    activity();
    await at(300);

    const stored = bridge.stored as LocalTimeData;
    expect(stored.sessions).toHaveLength(100);
    expect(stored.sessions[0]).toEqual({
      start_time: old[0].start_time,
      end_time: old[1].end_time,
      duration: 1 + 2,
    });
    expect(stored.sessions.slice(1, 99)).toEqual(old.slice(2));
    expect(stored.sessions[99]).toEqual(open(T, 150));
    // Durations 1 to 100 of the old sessions, and the new one.
    expect(stored.total_unsync_time).toBe(5050 + 150);
  });

  it("loses nothing over 20 new sessions at the bound while every sync fails", async () => {
    const old = Array.from({ length: 100 }, (_, i) =>
      closed(T - 100_000 + i * 600, T - 100_000 + i * 600 + 300),
    );
    const { does } = await startTracker(record(old));
    bridge.respond("sync_time_data", answerWith(false));
    for (let i = 0; i < 20; i += 1) {
      await at(i * 1000 + 1);
      await does((tracker) => tracker.handleWindowFocused());
      await at(i * 1000 + 201);
      await does((tracker) => tracker.handleWindowBlurred());
    }
    await at(20 * 1000 + 3600);

    const stored = bridge.stored as LocalTimeData;
    expect(syncs().length).toBeGreaterThan(0);
    expect(stored.sessions).toHaveLength(100);
    // The first session runs from page load to the first blur.
    expect(stored.total_unsync_time).toBe(100 * 300 + 201 + 19 * 200);
    expect(
      stored.sessions.every(
        (session, i) => i === 0 || session.start_time >= stored.sessions[i - 1].start_time,
      ),
    ).toBe(true);
  });

  it("on removal stops its timers and ends the session with a final save", async () => {
    const removeListener = vi.spyOn(document, "removeEventListener");
    const { hook } = await startTracker();
    await at(100);

    hook.unmount();
    await flush();

    expect(bridge.stored).toEqual(record([closed(T, T + 100)], T));
    expect(vi.getTimerCount()).toBe(0);
    expect(removeListener.mock.calls.filter(([type]) => PAGE_EVENTS.includes(type))).toEqual([]);
    const callsSoFar = bridge.calls.length;
    await at(2 * 3600);
    expect(bridge.calls).toHaveLength(callsSoFar);
  });
});

// ---- idle is not study ---------------------------------------------------------------------

// ---- the file keeps up ---------------------------------------------------------------------

/** Input times, in seconds after page load, every `every` seconds from `from` to `to`. */
function inputsEvery(every: number, from: number, to: number): number[] {
  const times: number[] = [];
  for (let t = from; t <= to; t += every) times.push(t);
  return times;
}

/** Gaps from a fixed linear congruential sequence, under the inactivity timeout. */
function inputsAtRandom(count: number): number[] {
  const times: number[] = [];
  let seed = 12345;
  let t = 0;
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    t += 0.25 + (seed % 29_000) / 100;
    times.push(Math.round(t * 4) / 4);
  }
  return times;
}

describe("the file keeps up with the learner", () => {
  it.each<[string, number[]]>([
    ["input every half second for ten minutes", inputsEvery(0.5, 0.5, 600)],
    ["input every 7.5 s, just under the save's threshold", inputsEvery(7.5, 7.5, 600)],
    ["input every 9 s, just over it", inputsEvery(9, 9, 600)],
    ["idle stretches just under the timeout, ended by input", [1, 299, 299.5, 598, 897, 900]],
    ["input at random moments", inputsAtRandom(60)],
  ])("never holds more than 10 s less than the learner's time: %s", async (_name, inputs) => {
    await startTracker();
    const end = inputs[inputs.length - 1] + 20;
    let next = 0;
    let lastInput = 0;
    let worst = 0;
    for (let quarter = 1; quarter <= end * 4; quarter++) {
      const now = quarter / 4;
      await at(now);
      while (next < inputs.length && inputs[next] <= now) {
        act(() => activity());
        lastInput = inputs[next];
        next += 1;
      }
      await flush();
      // The learner's time so far: from page load to the last input. The hourly check syncs
      // part of it to the platform.
      const learner = Math.floor(lastInput);
      const onDisk = accounted();
      worst = Math.max(worst, learner - onDisk);
      expect(onDisk).toBeLessThanOrEqual(learner);
    }
    expect(worst).toBeLessThanOrEqual(10);
  });

  it("writes only what is new: nothing twice, nothing while the learner is idle", async () => {
    await startTracker();
    for (const t of inputsEvery(0.5, 0.5, 60)) {
      await at(t);
      activity();
    }
    await at(61);
    const before = saves().length;
    // The save timer runs at 300 s inside this stretch and stores the last seconds counted.
    await at(60 + 295);
    expect(saves().length - before).toBeLessThanOrEqual(1);
    expect(bridge.stored?.sessions).toEqual([open(T, 60)]);
    const all = saves();
    for (let i = 1; i < all.length; i++) expect(all[i]).not.toEqual(all[i - 1]);
  });

  it("tries a failed save again until one succeeds, and then stops", async () => {
    const { current } = await startTracker();
    bridge.respond("save_local_time_data", failWith("Failed to write time data: No space left"));
    await at(20);
    activity();
    await at(60);
    const failedTries = saves().length;
    expect(bridge.stored?.sessions).toEqual([]);
    // The dashboard shows what is not on disk while the saves fail.
    expect(current().unstoredSeconds).toBe(20);

    bridge.respond("save_local_time_data", bridge.native);
    await at(70);
    expect(bridge.stored?.sessions).toEqual([open(T, 20)]);
    expect(current().unstoredSeconds).toBe(0);
    expect(saves().length).toBeGreaterThan(failedTries);
    const afterSuccess = saves().length;
    await at(200);
    expect(saves()).toHaveLength(afterSuccess);
  });
});

describe("the inactivity timeout", () => {
  it.each<[string, number[], number, TimeSession[]]>([
    ["no input after the page loaded", [], 300, []],
    ["input that stopped at 100 s", [100], 400, [closed(T, T + 100)]],
    ["input that stopped at 4 s, under the minimum", [4], 304, []],
    ["input that stopped at 5 s", [5], 305, [closed(T, T + 5)]],
    ["input every minute until 240 s", [60, 120, 180, 240], 540, [closed(T, T + 240)]],
    ["input until 250 s, saved open at 300 s", [250], 550, [closed(T, T + 250)]],
  ])("after %s ends the session at the last input", async (_name, inputs, endsAt, stored) => {
    const { current } = await startTracker();
    for (const input of inputs) {
      await at(input);
      activity();
    }

    await at(endsAt - 1);
    expect(current().isTracking).toBe(true);
    await at(endsAt);
    expect(current().isTracking).toBe(false);
    expect(logged("User inactive, ending session")).toBe(true);
    expect(bridge.stored?.sessions).toEqual(stored);

    // The idle minutes that follow are not counted either.
    await at(endsAt + 900);
    expect(bridge.stored?.sessions).toEqual(stored);
  });

  it("starts a new session at the next input after the timeout", async () => {
    const { current } = await startTracker();
    await at(100);
    activity();
    await at(400);
    expect(current().isTracking).toBe(false);

    await at(500);
    activity();
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 500) * 1000);
    expect(logged("Activity detected - starting new session")).toBe(true);

    await at(550);
    activity();
    await at(849);
    expect(current().isTracking).toBe(true);
    await at(850);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 100), closed(T + 500, T + 550)], T));
  });

  it("counts a focused window without input as idle after the timeout", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(20);
    await does((tracker) => tracker.handleWindowFocused());
    await at(319);
    expect(current().isTracking).toBe(true);
    await at(320);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 10)], T));
  });
});

// ---- suspend and clock changes -------------------------------------------------------------

/**
 * One step of a learner's day, times in seconds after page load on the wall clock:
 * - ["use", to]: input every 10 s from now until `to`;
 * - ["leap", by]: the wall clock moves by `by` seconds while no timer runs and the page's
 *   monotonic clock stands still: a suspend of that length, or the clock set (by < 0: back);
 * - ["wait", to]: time passes, timers run, no input;
 * - ["focus"], ["blur"]: the window's focus events;
 * - ["sync"]: the learner asks for a sync, which the platform accepts.
 */
type DayStep =
  ["use", number] | ["leap", number] | ["wait", number] | ["focus"] | ["blur"] | ["sync"];

async function live(steps: DayStep[], tracker: Awaited<ReturnType<typeof startTracker>>) {
  for (const step of steps) {
    if (step[0] === "use") {
      const now = Date.now() / 1000 - T;
      for (let t = Math.ceil(now / 10) * 10; t <= step[1]; t += 10) {
        await at(t);
        activity();
      }
      await at(step[1]);
      activity();
    } else if (step[0] === "leap") {
      vi.setSystemTime(Date.now() + step[1] * 1000);
      await flush();
    } else if (step[0] === "wait") {
      await at(step[1]);
    } else if (step[0] === "focus") {
      await tracker.does((t) => t.handleWindowFocused());
    } else if (step[0] === "sync") {
      await tracker.does((t) => t.handleManualSync());
    } else {
      await tracker.does((t) => t.handleWindowBlurred());
    }
  }
}

describe("a suspend or a clock that was set", () => {
  const H = 3600;
  it.each<[string, DayStep[], TimeSession[]]>([
    [
      "2 h suspend, input first after it",
      [["use", 160], ["leap", 2 * H], ["use", 160 + 2 * H + 30], ["blur"]],
      [closed(T, T + 160), closed(T + 160 + 2 * H, T + 190 + 2 * H)],
    ],
    [
      "2 h suspend, focus first after it",
      [["use", 60], ["leap", 2 * H], ["focus"], ["use", 2 * H + 120], ["blur"]],
      [closed(T, T + 60), closed(T + 60 + 2 * H, T + 120 + 2 * H)],
    ],
    [
      "2 h suspend, the blur still pending comes first after it",
      [["use", 100], ["leap", 2 * H], ["blur"], ["wait", 2 * H + 1000]],
      [closed(T, T + 100)],
    ],
    [
      "2 h suspend, the save timer first after it",
      [
        ["use", 100],
        ["leap", 2 * H],
        ["wait", 2 * H + 1000],
      ],
      [closed(T, T + 100)],
    ],
    [
      "2 min suspend, shorter than the inactivity timeout",
      [["use", 100], ["leap", 120], ["use", 320], ["blur"]],
      [closed(T, T + 100), closed(T + 220, T + 320)],
    ],
    [
      "the clock set 1 h forward during use",
      [["use", 100], ["leap", H], ["use", H + 200], ["blur"]],
      [closed(T, T + 100), closed(T + H + 100, T + H + 200)],
    ],
    [
      "the clock set 1 h back during use",
      [["use", 600], ["leap", -H], ["use", 1200 - H], ["blur"]],
      [closed(T, T + 600), closed(T + 600 - H, T + 1200 - H)],
    ],
    [
      "the clock set 1 h back, then idle",
      [
        ["use", 600],
        ["leap", -H],
        ["wait", 2000 - H],
      ],
      [closed(T, T + 600)],
    ],
  ])("%s: only the time of use is stored", async (_name, steps, expected) => {
    const tracker = await startTracker();
    await live(steps, tracker);

    expect(bridge.stored?.sessions).toEqual(expected);
    expect(bridge.stored?.total_unsync_time).toBe(sumOf(expected));
    expect(tracker.current().isTracking).toBe(false);
  });
});

function sumOf(sessions: TimeSession[]): number {
  return sessions.reduce((total, session) => total + session.duration, 0);
}

// Matched by time, a piece of B sent while B's span on the wall clock held A counted 200 s
// twice (server 500 + file 500 for 800 used).
describe("a sync across a clock that was set", () => {
  it.each<[string, DayStep[], number, TimeSession[]]>([
    [
      // B runs over A's span on the wall clock; a sync carries part of B. A is not B's.
      "back 400 s between two sessions, a sync during the second",
      [
        ["use", 300],
        ["blur"],
        ["leap", -400],
        ["focus"],
        ["use", 100],
        ["sync"],
        ["use", 400],
        ["blur"],
      ],
      500,
      [closed(T + 100, T + 400)],
    ],
    [
      "back 400 s during a session, a sync after it",
      [["use", 300], ["leap", -400], ["use", 100], ["sync"], ["use", 400], ["blur"]],
      300 + 200,
      [closed(T + 100, T + 400)],
    ],
  ])("%s: every second once", async (_name, steps, server, file) => {
    const tracker = await startTracker();
    await live(steps, tracker);

    expect(bridge.serverSeconds).toBe(server);
    expect(bridge.stored?.sessions).toEqual(file);
    expect(accounted()).toBe(800);
  });
});

// ---- what counts as activity ---------------------------------------------------------------

function scroller(): HTMLElement {
  const element = document.createElement("div");
  document.body.append(element);
  return element;
}

describe("activity", () => {
  it.each<[string, () => void]>([
    ["a pointer movement", () => fireEvent.pointerMove(document.body)],
    ["a pointer press", () => fireEvent.pointerDown(document.body)],
    ["a mouse movement", () => fireEvent.mouseMove(document)],
    ["a wheel turn", () => fireEvent.wheel(document.body)],
    ["PageDown", () => fireEvent.keyDown(document.body, { key: "PageDown" })],
    ["an arrow key", () => fireEvent.keyDown(document.body, { key: "ArrowDown" })],
    ["a space", () => fireEvent.keyDown(document.body, { key: " " })],
    ["a touch", () => fireEvent.touchStart(document.body)],
    ["a scroll of the document", () => fireEvent.scroll(document)],
    ["a scroll inside an element", () => fireEvent.scroll(scroller())],
  ])("%s starts a session and keeps it from timing out", async (_name, input) => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());

    await at(20);
    input();
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 20) * 1000);

    await at(250);
    input();
    await at(549);
    expect(current().isTracking).toBe(true);
    await at(550);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 10), closed(T + 20, T + 250)], T));
  });

  it.each<[string, () => void]>([
    ["a key release", () => fireEvent.keyUp(document.body, { key: "a" })],
    ["a window resize", () => fireEvent(window, new Event("resize"))],
  ])("%s is not activity", async (_name, input) => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(20);
    input();
    expect(current().isTracking).toBe(false);
  });

  it("renders nothing for activity while a session runs, and once for the input that starts one", async () => {
    const { renders, does } = await startTracker();
    const inputs = [
      () => fireEvent.pointerMove(document.body),
      () => fireEvent.mouseMove(document),
      () => fireEvent.wheel(document.body),
      () => fireEvent.scroll(document),
      () => fireEvent.keyDown(document.body, { key: "ArrowDown" }),
    ];
    await at(10);
    const before = renders();
    let events = 0;
    for (let round = 0; round < 200; round += 1) {
      for (const input of inputs) {
        input();
        events += 1;
      }
    }
    const whileTracking = renders() - before;
    console.info(`[ FIGURE ] ${events} activity events while tracking: ${whileTracking} renders`);
    expect(whileTracking).toBe(0);

    await does((tracker) => tracker.handleWindowBlurred());
    const afterBlur = renders();
    for (const input of inputs) input();
    expect(renders() - afterBlur).toBe(1);
  });
});

// ---- leaving the page ----------------------------------------------------------------------

describe("leaving the page", () => {
  it("ends the session before a navigation and waits until its save is answered", async () => {
    const { current } = await startTracker();
    await at(25);
    bridge.respondOnce("save_local_time_data", hold);
    let left = false;
    act(() => {
      void current()
        .saveBeforeLeaving()
        .then(() => (left = true));
    });
    await flush();

    expect(saves().slice(-1)[0]).toEqual(record([closed(T, T + 25)], T));
    expect(current().isTracking).toBe(false);
    expect(left).toBe(false);

    bridge.release(bridge.held[0]);
    await flush();
    expect(left).toBe(true);
    expect(bridge.stored).toEqual(record([closed(T, T + 25)], T));
  });

  it(`goes after ${LEAVE_SAVE_LIMIT_MS} ms when the bridge does not answer`, async () => {
    const { current } = await startTracker();
    await at(25);
    bridge.respond("save_local_time_data", hold);
    let left = false;
    act(() => {
      void current()
        .saveBeforeLeaving()
        .then(() => (left = true));
    });
    await at(25 + (LEAVE_SAVE_LIMIT_MS - 1) / 1000);
    expect(left).toBe(false);
    await at(25 + LEAVE_SAVE_LIMIT_MS / 1000);
    expect(left).toBe(true);
  });

  it.each<[string, (tracker: TimeTracker) => void, boolean]>([
    [
      "the page is hidden for good (pagehide)",
      () => window.dispatchEvent(new Event("pagehide")),
      false,
    ],
    [
      "the page becomes hidden",
      () => {
        setVisibility("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
      false,
    ],
    ["the window closes", (tracker) => tracker.handleWindowClosing(), true],
  ])(
    "when %s the record goes to the bridge at once, past a save under way",
    async (_name, leave, tracking) => {
      const { current } = await startTracker();
      await at(200);
      bridge.respondOnce("save_local_time_data", hold);
      activity();
      await at(300);
      expect(bridge.held).toHaveLength(1);

      await at(325);
      act(() => leave(current()));
      // No wait at all: the call is on its way before the handler returns.
      expect(saves().slice(-1)[0]).toEqual(record([closed(T, T + 325)], T));
      expect(current().isTracking).toBe(tracking);

      await flush();
      expect(bridge.stored).toEqual(record([closed(T, T + 325)], T));
      bridge.release(bridge.held[0], { ok: true, value: null });
      await flush();
      // The older save answering last does not take the held record back.
      expect(shown(current())).toEqual(record([closed(T, T + 325)], T));
    },
  );

  it("sends nothing more on unload when the session was saved before leaving", async () => {
    const { current } = await startTracker();
    await at(25);
    await act(() => current().saveBeforeLeaving());
    const before = saves().length;
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    expect(saves()).toHaveLength(before);
  });

  it.each<[string, () => void]>([
    [
      "the page is shown again",
      () => {
        setVisibility("visible");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
    [
      "the page comes back from the page cache",
      () => window.dispatchEvent(Object.assign(new Event("pageshow"), { persisted: true })),
    ],
  ])("starts a new session when %s", async (_name, back) => {
    const { current } = await startTracker();
    await at(30);
    act(() => {
      setVisibility("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(current().isTracking).toBe(false);
    await at(40);
    act(back);
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 40) * 1000);
  });
});

// ---- failed saves --------------------------------------------------------------------------

describe("a failed ending save", () => {
  function failNextSave(): void {
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
  }

  // The seconds shown as not stored are those the disk does not hold: none when only the end of
  // a session already saved open is missing.
  it.each<
    [string, (t: () => TimeTracker) => Promise<void>, TimeSession[], number, boolean, number]
  >([
    [
      "a blur",
      async (tracker) => {
        await at(100);
        failNextSave();
        act(() => tracker().handleWindowBlurred());
      },
      [],
      300,
      false,
      100,
    ],
    [
      "the inactivity timeout",
      async () => {
        await at(100);
        activity();
        await at(399);
        failNextSave();
        await at(400);
      },
      [open(T, 100)],
      600,
      false,
      0,
    ],
    [
      "a closing",
      async (tracker) => {
        await at(100);
        failNextSave();
        act(() => tracker().handleWindowClosing());
      },
      [],
      300,
      true,
      100,
    ],
  ])(
    "by %s keeps the session, shows it as not stored and stores it at the next save",
    async (_name, end, storedBefore, nextSaveAt, tracking, notStored) => {
      const { current } = await startTracker();
      await end(current);
      await flush();

      expect(consoleError).toHaveBeenCalledWith(
        "Failed to save time data:",
        "Failed to write time data: disk full",
      );
      expect(bridge.stored).toEqual(record(storedBefore, T));
      expect(shown(current())).toEqual(record(storedBefore, T));
      expect(current().unstoredSeconds).toBe(notStored);
      expect(current().isTracking).toBe(tracking);

      await at(nextSaveAt);
      expect(bridge.stored).toEqual(record([closed(T, T + 100)], T));
      expect(shown(current())).toEqual(bridge.stored);
      expect(current().unstoredSeconds).toBe(0);
    },
  );

  it("keeps the list oldest first when a new session runs before the next save", async () => {
    const { does } = await startTracker(record([closed(T - 500, T - 400)]));
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
    await at(100);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(150);
    await does((tracker) => tracker.handleWindowFocused());
    await at(250);
    activity();
    await at(300);
    expect(bridge.stored?.sessions).toEqual([
      closed(T - 500, T - 400),
      closed(T, T + 100),
      open(T + 150, 100),
    ]);
  });

  it("is stored by the next ending save when that comes first", async () => {
    const { current, does } = await startTracker();
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
    await at(100);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(150);
    await does((tracker) => tracker.handleWindowFocused());
    await at(200);
    await does((tracker) => tracker.handleWindowBlurred());
    expect(bridge.stored).toEqual(record([closed(T, T + 100), closed(T + 150, T + 200)], T));
    expect(current().unstoredSeconds).toBe(0);
  });

  it("keeps a failed periodic save's session open and stores it longer at the next save", async () => {
    const { current } = await startTracker();
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: disk full"));
    await at(150);
    activity();
    await at(300);
    expect(current().sessionStartAt).toBe(T * 1000);
    expect(current().unstoredSeconds).toBe(0);
    await at(400);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T, 400)], T));
  });

  it.each<[string, (tracker: TimeTracker) => void]>([
    ["a focus", (tracker) => tracker.handleWindowFocused()],
    ["activity", () => activity()],
  ])("does not move the start of a session begun by %s while it is pending", async (_n, step) => {
    const { current, does } = await startTracker();
    bridge.respondOnce("save_local_time_data", hold);
    await at(100);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(103);
    act(() => step(current()));
    expect(current().sessionStartAt).toBe((T + 103) * 1000);

    bridge.release(bridge.held[0]);
    await flush();
    expect(current().sessionStartAt).toBe((T + 103) * 1000);

    await at(200);
    activity();
    await at(300);
    expect(bridge.stored).toEqual(record([closed(T, T + 100), open(T + 103, 97)], T));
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
      failWith("Failed to read time data: denied"),
      "❌ Sync error: Failed to read time data: denied",
      ["Sync error:", "Failed to read time data: denied"],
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
  const WRITE_DENIED = "Failed to write time data: Permission denied (os error 13)";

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

// ---- clearing races saves ------------------------------------------------------------------

describe("clearing local storage", () => {
  it.each<[string, (tracker: () => TimeTracker) => Promise<void>, BridgeAnswer | undefined]>([
    [
      "a save under way",
      async () => {
        await at(200);
        // Received (and written in turn) before the removal; its answer comes after.
        bridge.respondOnce("save_local_time_data", holdAnswer(bridge));
        activity();
        await at(300);
      },
      undefined,
    ],
    [
      "a closing save under way",
      async (tracker) => {
        await at(200);
        activity();
        await at(250);
        bridge.respondOnce("save_local_time_data", hold);
        act(() => tracker().handleWindowClosing());
      },
      // It lands before the removal on the native side, which writes in arrival order; its
      // answer comes after.
      { ok: true, value: null },
    ],
    [
      "a sync under way",
      async () => {
        await at(200);
        activity();
        bridge.respondOnce("sync_time_data", hold);
        await at(3600);
      },
      undefined,
    ],
  ])("with %s stays cleared", async (_name, prepare, lateAnswer) => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    await prepare(current);
    const underWay = bridge.held[0];
    expect(underWay).toBeDefined();

    await does((tracker) => tracker.discardLocalRecord());
    const clearedAt = Math.floor(Date.now() / 1000);
    // The removal is sent at once: the native side writes in the order it receives.
    expect(bridge.stored).toBeNull();
    bridge.release(underWay, lateAnswer);
    await flush();
    expect(bridge.commands()).toContain("clear_local_storage");
    expect(current().timeRecord).toBeNull();
    expect(current().unstoredSeconds).toBe(0);
    expect(bridge.stored?.sessions ?? []).toEqual([]);

    // What the page stores afterwards holds none of the old time.
    await does((tracker) => tracker.initTimeTracking());
    await at(clearedAt - T + 100);
    activity();
    await does((tracker) => tracker.handleWindowBlurred());
    expect(bridge.stored?.sessions).toEqual([closed(clearedAt, clearedAt + 100)]);
    expect(bridge.stored?.total_unsync_time).toBe(100);
  });

  it.each<[string, (tracker: TimeTracker) => unknown]>([
    ["the page is hidden for good", () => window.dispatchEvent(new Event("pagehide"))],
    [
      "the page becomes hidden",
      () => {
        setVisibility("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
    ["the window closes", (tracker) => tracker.handleWindowClosing()],
    ["the window is blurred", (tracker) => tracker.handleWindowBlurred()],
    ["the dashboard opens a platform page", (tracker) => tracker.saveBeforeLeaving()],
  ])("is final when %s while the removal is on its way", async (_name, handOver) => {
    const { current, does } = await startTracker(record([closed(T - 200, T - 100)]));
    await at(200);
    activity();
    await at(250);
    bridge.respondOnce("clear_local_storage", holdAnswer(bridge));
    let cleared = false;
    act(() => {
      void current()
        .discardLocalRecord()
        .then(() => (cleared = true));
    });
    await flush();
    expect(bridge.stored).toBeNull();
    expect(cleared).toBe(false);

    await at(260);
    act(() => void handOver(current()));
    await flush();
    bridge.release(bridge.held[0]);
    await flush();
    expect(cleared).toBe(true);

    // Nothing built from the old record was sent after the removal.
    const removalAt = bridge.commands().indexOf("clear_local_storage");
    const later = bridge.calls.slice(removalAt + 1).filter((c) => c.cmd === "save_local_time_data");
    for (const call of later) {
      const sent = (call.args.timeData as LocalTimeData).sessions;
      expect(sent.filter((session) => session.start_time < T + 250)).toEqual([]);
    }
    expect(bridge.stored?.sessions ?? []).toEqual([]);
    await does((tracker) => tracker.initTimeTracking());
    expect(bridge.stored?.sessions ?? []).toEqual([]);
  });

  it("rejects with the command's error and changes nothing", async () => {
    const stored = record([closed(T - 200, T - 100)]);
    const { current } = await startTracker(stored);
    bridge.respondOnce("clear_local_storage", failWith("Failed to remove time data: busy"));
    await act(async () => {
      await expect(current().discardLocalRecord()).rejects.toBe("Failed to remove time data: busy");
    });
    expect(shown(current())).toEqual(stored);
  });
});

// ---- time is neither counted twice nor lost ----------------------------------------------

describe("accounting across syncs and overlapping saves", () => {
  it("keeps the open session's real start across a sync; the native side takes out what was sent", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    await at(350);
    await does((tracker) => tracker.handleManualSync());

    // The server gets the session up to the last input; the rest is not yet study time.
    expect(syncs()).toEqual([record([open(T, 200)], T)]);
    expect(current().sessionStartAt).toBe(T * 1000);
    expect(shown(current())).toEqual(record([], T + 350));

    await at(400);
    activity();
    await at(600);
    // The page reports the whole session; what is stored is what the sync did not carry.
    expect(saves().slice(-1)[0]?.sessions).toEqual([open(T, 400)]);
    expect(bridge.stored).toEqual(record([open(T + 200, 200)], T + 350));
    expect(shown(current())).toEqual(bridge.stored);
    expect(accounted()).toBe(400);

    await at(650);
    activity();
    await does((tracker) => tracker.handleManualSync());
    expect(syncs()[1]).toEqual(record([open(T, 650)], T + 350));
    expect(bridge.serverSeconds).toBe(650);
    expect(accounted()).toBe(650);
  });

  it("ends a session less than 5 s after an accepted sync with its whole length", async () => {
    const { current, does } = await startTracker();
    await at(100);
    activity();
    await does((tracker) => tracker.handleManualSync());
    await at(102);
    activity();
    await at(103);
    act(() => current().handleWindowClosing());
    await flush();

    expect(saves().slice(-1)[0]?.sessions[0]).toEqual(closed(T, T + 103));
    expect(bridge.stored?.sessions).toEqual([closed(T + 100, T + 103)]);
    expect(accounted()).toBe(103);
  });

  it("sends the whole record when the save before the sync failed", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    await at(350);
    activity();
    bridge.respondOnce("save_local_time_data", failWith("Failed to write time data: busy"));
    await does((tracker) => tracker.handleManualSync());

    expect(syncs()).toEqual([record([open(T, 350)], T)]);
    expect(current().sessionStartAt).toBe(T * 1000);
    await at(400);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T + 350, 50)], T + 350));
    expect(accounted()).toBe(400);
  });

  /** Tracks from page load and starts at T + 350 a sync whose answer the test releases. */
  async function startHeldSync() {
    const tracker = await startTracker();
    await at(200);
    activity();
    await at(350);
    activity();
    bridge.respondOnce("sync_time_data", hold);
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
    expect(shown(current())).toEqual(expected);
    expect(bridge.stored).toEqual(expected);
    expect(current().isTracking).toBe(false);
    expect(accounted()).toBe(360);
  });

  it("keeps the save timer's save that lands while the sync runs", async () => {
    const { current } = await startHeldSync();
    await at(450);
    activity();
    await at(600);
    expect(bridge.stored).toEqual(record([open(T, 450)], T));

    await at(610);
    await releaseSync();

    const expected = record([open(T + 350, 100)], T + 610);
    expect(shown(current())).toEqual(expected);
    expect(bridge.stored).toEqual(expected);
    expect(current().sessionStartAt).toBe(T * 1000);
    expect(accounted()).toBe(450);

    await at(700);
    activity();
    await at(900);
    expect(bridge.stored).toEqual(record([open(T + 350, 350)], T + 610));
    expect(accounted()).toBe(700);
  });

  it("keeps the unsent time when the reload after a successful sync fails", async () => {
    const { current, does } = await startTracker();
    await at(200);
    activity();
    await at(350);
    activity();
    bridge.respond("load_local_time_data", failWith("Failed to read time data: denied"));
    await does((tracker) => tracker.handleManualSync());
    bridge.respond("load_local_time_data", bridge.native);

    expect(current().statusMessage).toBe("❌ Sync error: Failed to read time data: denied");
    // The page could not read back what the native side kept; the next save goes out whole all
    // the same, and the native side takes out of it what the sync carried.
    await at(450);
    activity();
    await at(600);
    expect(bridge.stored?.sessions).toEqual([open(T + 350, 100)]);
    expect(shown(current())).toEqual(bridge.stored);
    expect(accounted()).toBe(450);
  });

  it.each<[string, BridgeAnswer | undefined]>([
    ["stored", undefined],
    ["refused", { ok: false, error: "Failed to write time data: busy" }],
  ])(
    "sends a save at once while an earlier one waits for its answer, which is %s",
    async (name, answer) => {
      const { current, does } = await startTracker();
      await at(200);
      // A stored save is written on receipt and only its answer waits; a refused one is not
      // written at all.
      bridge.respondOnce("save_local_time_data", name === "stored" ? holdAnswer(bridge) : hold);
      activity();
      await at(300);
      expect(bridge.held).toHaveLength(1);

      await at(310);
      await does((tracker) => tracker.handleWindowBlurred());
      expect(saves().slice(-1)[0]).toEqual(record([closed(T, T + 310)], T));

      bridge.release(bridge.held[0], answer);
      await flush();

      expect(bridge.stored).toEqual(record([closed(T, T + 310)], T));
      expect(shown(current())).toEqual(bridge.stored);
      expect(current().unstoredSeconds).toBe(0);
    },
  );
});

// ---- a sync racing the page's exit ---------------------------------------------------------

/**
 * The orders in which the rest of a sync can meet the page's exit, once the page has saved and
 * sent the sync at 350 s: "S" the save timer stores the open session (600 s), "U" the record is
 * handed over as the page goes (620 s), "A" the native side applies the server's acceptance, "R"
 * the acceptance reaches the page. A comes before R; S before U; an R after U never reaches the
 * page.
 */
const EXIT_ORDERS = ["AR SU", "A SRU", "A SUR", "S ARU", "S AUR", "S UAR"].map((order) =>
  order.replace(" ", "").split(""),
);

const HAND_OVERS: Array<[string, (tracker: TimeTracker) => void]> = [
  ["the page is hidden for good", () => window.dispatchEvent(new Event("pagehide"))],
  ["the dashboard opens a platform page", (tracker) => void tracker.saveBeforeLeaving()],
  ["the window closes", (tracker) => tracker.handleWindowClosing()],
];

describe("a sync racing the page's exit", () => {
  it("hands over the whole session right after the acceptance arrives; the native side keeps only what was not sent", async () => {
    const { does } = await startTracker();
    await at(200);
    activity();
    await at(350);
    activity();
    bridge.respondOnce("sync_time_data", hold);
    await does((tracker) => tracker.handleManualSync());
    bridge.respondOnce("load_local_time_data", hold);
    await at(360);
    activity();

    bridge.release(bridge.held[0]);
    await flush();
    expect(bridge.held.map((call) => call.cmd)).toEqual(["load_local_time_data"]);
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    expect(saves().slice(-1)[0]?.sessions).toEqual([closed(T, T + 360)]);
    await flush();
    expect(bridge.stored?.sessions).toEqual([closed(T + 350, T + 360)]);
    expect(accounted()).toBe(360);
  });

  const cases = HAND_OVERS.flatMap(([name, handOver]) =>
    EXIT_ORDERS.map((order) => [order.join(" "), name, handOver] as const),
  );

  it.each(cases)(
    "in the order %s when %s, the server and the file hold every second once",
    async (_order, _name, handOver) => {
      const order = _order.split(" ");
      const { current, does } = await startTracker();
      await at(200);
      activity();
      await at(350);
      activity();
      bridge.respondOnce("sync_time_data", hold);
      await does((tracker) => tracker.handleManualSync());
      const sync = bridge.held[0];
      expect(sync.cmd).toBe("sync_time_data");

      for (const step of order) {
        if (step === "A") {
          bridge.apply(sync);
        } else if (step === "R") {
          bridge.release(sync);
          await flush();
        } else if (step === "S") {
          await at(590);
          activity();
          await at(600);
        } else {
          await at(615);
          activity();
          await at(620);
          act(() => handOver(current()));
          await flush();
          bridge.pageGone();
        }
      }

      const received = sumOf(syncs()[0].sessions);
      const stored = bridge.stored as LocalTimeData;
      expect(received).toBe(350);
      expect(stored.total_unsync_time).toBe(sumOf(stored.sessions));
      expect(received + stored.total_unsync_time).toBe(620);
      expect(stored.sessions.every((session) => session.duration > 0)).toBe(true);
    },
  );
});
