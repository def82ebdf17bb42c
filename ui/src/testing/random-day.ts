// Random days of a learner, played against the tracker and the product's native command layer
// answering in any order it allows (scheduled-native.ts), with the learner's time worked out beside them by the
// session rules alone. After the day, the server and the file together must hold that time,
// every second once.

import fc from "fast-check";
import { vi } from "vitest";
import { TRACKING_CONFIG } from "../config/tracking";
import { readClock, type ClockReading } from "../lib/clock";
import { hasEnded } from "../lib/time-record";
import {
  nextSessionState,
  openSessionEntry,
  type SessionEvent,
  type SessionState,
} from "../lib/session-rules";
import type {
  Cell,
  TrackerCells as PageCells,
  TrackerOperations as PageTracker,
} from "../lib/time-tracker";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import { bridgePipePath, type DamagedRecord } from "./native-pipe";
import { ScheduledNative } from "./scheduled-native";

export const DAY_START = 1_700_000_000_000;

export const DEVICE: DeviceInfo = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

/** Starts the tracker of one page, rendered first at `firstRender`. */
export type MakeTracker = (cells: PageCells, firstRender: ClockReading) => PageTracker;

export type DayEvent =
  | { k: "input" }
  | { k: "use"; s: number }
  | { k: "wait"; ms: number }
  | { k: "focus" }
  | { k: "blur" }
  | { k: "hidden" }
  | { k: "visible" }
  | { k: "pagehide" }
  | { k: "leap"; s: number }
  | { k: "sync" }
  | { k: "trip"; awayS: number }
  | { k: "clear" }
  | { k: "restart" }
  | { k: "deliver"; n: number }
  | { k: "server"; up: boolean }
  | { k: "burst"; n: number }
  | { k: "kill" };

export type DamagedKind = "truncated" | "empty" | "not-utf8" | "folder";

export interface Day {
  /** Closed sessions already in the file at the start (durations), and how old its last sync is. */
  initial: {
    durations: number[];
    lastSyncHoursAgo: number;
    /** The last one is still open: a run that was killed left it so. */
    lastLeftOpen?: boolean;
  } | null;
  /** An unreadable record stands in place of the file instead: its seconds count for nothing. */
  damaged?: DamagedKind | null;
  events: DayEvent[];
  choices: number[];
  saveFailPercent: number;
  resetFailPercent: number;
}

const event: fc.Arbitrary<DayEvent> = fc.oneof(
  { weight: 8, arbitrary: fc.constant({ k: "input" as const }) },
  {
    weight: 8,
    arbitrary: fc.record({ k: fc.constant("use" as const), s: fc.integer({ min: 1, max: 900 }) }),
  },
  {
    weight: 8,
    arbitrary: fc.record({
      k: fc.constant("wait" as const),
      // Long waits (the hourly check, a day's sync) are rarer: every timer inside one runs.
      ms: fc.oneof(
        { weight: 4, arbitrary: fc.integer({ min: 0, max: 10_000 }) },
        { weight: 4, arbitrary: fc.integer({ min: 10_000, max: 400_000 }) },
        { weight: 1, arbitrary: fc.integer({ min: 400_000, max: 7_500_000 }) },
      ),
    }),
  },
  { weight: 3, arbitrary: fc.constant({ k: "focus" as const }) },
  { weight: 3, arbitrary: fc.constant({ k: "blur" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "hidden" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "visible" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "pagehide" as const }) },
  {
    weight: 2,
    arbitrary: fc.record({
      k: fc.constant("leap" as const),
      s: fc.oneof(fc.integer({ min: -7200, max: -1 }), fc.integer({ min: 1, max: 7200 })),
    }),
  },
  { weight: 4, arbitrary: fc.constant({ k: "sync" as const }) },
  {
    weight: 1,
    arbitrary: fc.record({
      k: fc.constant("trip" as const),
      awayS: fc.integer({ min: 1, max: 900 }),
    }),
  },
  { weight: 1, arbitrary: fc.constant({ k: "clear" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "restart" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "kill" as const }) },
  {
    weight: 4,
    arbitrary: fc.record({ k: fc.constant("deliver" as const), n: fc.integer({ min: 1, max: 6 }) }),
  },
  { weight: 1, arbitrary: fc.record({ k: fc.constant("server" as const), up: fc.boolean() }) },
);

const burst: fc.Arbitrary<DayEvent> = fc.record({
  k: fc.constant("burst" as const),
  n: fc.integer({ min: 101, max: 115 }),
});

export const dayArbitrary: fc.Arbitrary<Day> = fc.record({
  initial: fc.option(
    fc.record({
      durations: fc.array(fc.integer({ min: 5, max: 3000 }), { maxLength: 4 }),
      lastSyncHoursAgo: fc.integer({ min: 0, max: 60 }),
      lastLeftOpen: fc.boolean(),
    }),
  ),
  damaged: fc.oneof(
    { weight: 7, arbitrary: fc.constant(null) },
    {
      weight: 1,
      arbitrary: fc.constantFrom<DamagedKind>("truncated", "empty", "not-utf8", "folder"),
    },
  ),
  events: fc.oneof(
    { weight: 30, arbitrary: fc.array(event, { maxLength: 24 }) },
    {
      weight: 1,
      arbitrary: fc
        .tuple(fc.array(event, { maxLength: 6 }), burst, fc.array(event, { maxLength: 6 }))
        .map(([before, b, after]) => [...before, b, ...after]),
    },
  ),
  choices: fc.array(fc.nat(), { minLength: 1, maxLength: 40 }),
  saveFailPercent: fc.constantFrom(0, 0, 20),
  resetFailPercent: fc.constantFrom(0, 0, 20),
});

/** The learner's time by the session rules alone, per ledger epoch (a clear starts one). */
class Learner {
  private state: SessionState | null = null;
  readonly seconds: number[] = [0];

  constructor(preexisting: number) {
    this.seconds[0] = preexisting;
  }

  see(kind: SessionEvent): void {
    if (!this.state) return;
    const step = nextSessionState(
      this.state,
      kind,
      readClock(),
      TRACKING_CONFIG.INACTIVITY_TIMEOUT,
    );
    if (step.ended) this.seconds[this.seconds.length - 1] += step.ended.duration;
    this.state = step.state;
  }

  pageOpened(at: ClockReading): void {
    this.state = { tracking: true, startAt: at.wall, lastActivity: at };
  }

  pageGone(): void {
    this.state = null;
  }

  /** The program is killed with its page: the seconds used so far, the running session's too. */
  killed(): number {
    this.see("check");
    const open = this.state ? openSessionEntry(this.state, readClock()) : null;
    this.state = null;
    return this.seconds[this.seconds.length - 1] + (open?.duration ?? 0);
  }

  /** What a kill kept is what the learner's time goes on from. */
  goOnFrom(seconds: number): void {
    this.seconds[this.seconds.length - 1] = seconds;
  }

  cleared(): void {
    // A session that ended by now ends before the clear, as the tracker looks first.
    this.see("check");
    // What ran of the session so far may have been synced before the clear.
    const open = this.state ? openSessionEntry(this.state, readClock()) : null;
    this.seconds[this.seconds.length - 1] += open?.duration ?? 0;
    this.seconds.push(0);
    if (this.state?.tracking) this.state = { ...this.state, startAt: Date.now() };
  }
}

function plainCell<T>(initial: T): Cell<T> {
  let value = initial;
  return { get: () => value, set: (next) => (value = next) };
}

/** Lets the page react to what just happened: its promise chains, no timers. */
async function flush(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

/** Plays `day` and returns the failures found, empty when the day was accounted for. */
export async function liveDay(day: Day, makeTracker: MakeTracker): Promise<string[]> {
  vi.setSystemTime(DAY_START);
  let choice = 0;
  const choose = (n: number) => day.choices[choice++ % day.choices.length] % n;

  let initial: LocalTimeData | null = null;
  let preexisting = 0;
  if (day.initial) {
    const nowS = Math.floor(DAY_START / 1000);
    let start = nowS - 100_000;
    const open = day.initial.lastLeftOpen ?? false;
    const sessions: TimeSession[] = day.initial.durations.map((duration, i, all) => {
      const end = open && i === all.length - 1 ? null : start + duration;
      const session = { start_time: start, end_time: end, duration };
      start += duration + 60;
      return session;
    });
    preexisting = sessions.reduce((t, s) => t + s.duration, 0);
    initial = {
      device_id: DEVICE.device_id,
      sessions,
      last_sync: nowS - day.initial.lastSyncHoursAgo * 3600,
      total_unsync_time: preexisting,
    };
  }

  const damaged = day.damaged ? damagedRecord(day.damaged, initial) : null;
  if (damaged) {
    initial = null;
    preexisting = 0;
  }
  const native = new ScheduledNative(
    bridgePipePath(),
    initial && JSON.stringify(initial),
    choose,
    damaged,
  );
  native.saveFailPercent = day.saveFailPercent;
  native.resetFailPercent = day.resetFailPercent;
  const learner = new Learner(preexisting);
  const listeners: Array<[EventTarget, string, EventListenerOrEventListenerObject, unknown]> = [];
  const addDoc = vi.spyOn(document, "addEventListener");
  const addWin = vi.spyOn(window, "addEventListener");
  let tracker: PageTracker | null = null;
  let cells: PageCells | null = null;
  let backwards = false;
  const failures: string[] = [];

  function forgetListeners(): void {
    for (const [type, listener, options] of addDoc.mock.calls) {
      document.removeEventListener(type, listener, options as never);
    }
    for (const [type, listener, options] of addWin.mock.calls) {
      if (type === "korvel:invoke" || type === "korvel:reply") continue;
      window.removeEventListener(type, listener, options as never);
    }
    addDoc.mockClear();
    addWin.mockClear();
    void listeners;
  }

  /** Answers the calls a starting tracker waits for before it listens to the learner. */
  async function settleStart(): Promise<void> {
    for (let i = 0; i < 6; i++) {
      await flush();
      if (
        !native.answerFirst("load_local_time_data") &&
        !native.answerFirst("save_local_time_data")
      ) {
        if (!native.answerFirst("clear_local_storage")) break;
      }
    }
    await flush();
  }

  async function openPage(): Promise<void> {
    setVisibility("visible");
    native.newPage();
    const firstRender = readClock();
    cells = {
      timeRecord: plainCell<LocalTimeData | null>(null),
      isTracking: plainCell(true),
      sessionStartAt: plainCell(firstRender.wall),
      unstoredSeconds: plainCell(0),
      statusMessage: plainCell(""),
      isSyncing: plainCell(false),
      deviceInfo: { current: DEVICE },
    };
    learner.pageOpened(firstRender);
    tracker = makeTracker(cells, firstRender);
    void tracker.initTimeTracking();
    await settleStart();
  }

  async function scheduled(n: number): Promise<void> {
    for (let i = 0; i < n; i++) {
      if (!native.step()) break;
      await flush();
    }
  }

  async function wait(ms: number): Promise<void> {
    await vi.advanceTimersByTimeAsync(ms);
  }

  function input(): void {
    learner.see("activity");
    document.dispatchEvent(new MouseEvent("mousemove"));
  }

  async function closeProcess(): Promise<void> {
    // The closing save has no page left to try again: a failure there is a loss of its own.
    const failPercent = native.saveFailPercent;
    native.saveFailPercent = 0;
    learner.see("close");
    tracker?.handleWindowClosing();
    await flush();
    await scheduled(choose(3));
    learner.pageGone();
    native.endProcess();
    tracker?.tearDown();
    forgetListeners();
    await flush();
    tracker = null;
    native.saveFailPercent = failPercent;
  }

  async function play(e: DayEvent): Promise<void> {
    const t = tracker as PageTracker;
    switch (e.k) {
      case "input":
        input();
        break;
      case "use":
        for (let s = 0; s < e.s; s += 30) {
          await wait(Math.min(30, e.s - s) * 1000);
          input();
        }
        break;
      case "wait":
        await wait(e.ms);
        break;
      case "focus":
        learner.see("focus");
        t.handleWindowFocused();
        break;
      case "blur":
        learner.see("blur");
        t.handleWindowBlurred();
        break;
      case "hidden":
        learner.see("leave");
        setVisibility("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
        break;
      case "visible":
        learner.see("activity");
        setVisibility("visible");
        document.dispatchEvent(new Event("visibilitychange"));
        break;
      case "pagehide":
        learner.see("leave");
        window.dispatchEvent(new Event("pagehide"));
        break;
      case "leap":
        if (e.s < 0) backwards = true;
        vi.setSystemTime(Date.now() + e.s * 1000);
        break;
      case "sync":
        void t.handleManualSync();
        break;
      case "trip": {
        learner.see("leave");
        void t.saveBeforeLeaving();
        await flush();
        await scheduled(choose(4));
        await wait(1000);
        learner.pageGone();
        t.tearDown();
        native.pageGone();
        await flush();
        forgetListeners();
        await wait(e.awayS * 1000);
        await openPage();
        break;
      }
      case "clear": {
        // Everything before the clear is meant to go; only what follows it is checked exactly.
        // The earlier writes and the clear are answered at once, so that the fresh tracker
        // listens from this moment, as the learner model does.
        learner.cleared();
        native.newEpoch();
        void t.discardLocalRecord().then(
          () => t.initTimeTracking(),
          () => undefined,
        );
        await flush();
        native.answerFirst("clear_local_storage");
        await settleStart();
        learner.see("activity");
        break;
      }
      case "kill": {
        // SIGKILL at any moment between two native steps: what was not on disk or at the
        // platform is lost, and nothing may be counted twice. The next run reads the file as it
        // was last written.
        const used = learner.killed();
        native.killProcess();
        t.tearDown();
        forgetListeners();
        await flush();
        tracker = null;
        const epoch = native.serverSeconds.length - 1;
        const kept = native.serverSeconds[epoch] + (native.stored?.total_unsync_time ?? 0);
        if (kept > used) failures.push(`kill: server + file ${kept} s for ${used} s used`);
        learner.goOnFrom(kept);
        await wait(5000);
        await openPage();
        break;
      }
      case "restart":
        await closeProcess();
        await wait(5000);
        await openPage();
        break;
      case "deliver":
        await scheduled(e.n);
        break;
      case "server":
        native.serverUp = e.up;
        break;
      case "burst": {
        native.serverUp = false;
        for (let i = 0; i < e.n; i++) {
          input();
          await wait(3000);
          input();
          await wait(4000);
          learner.see("blur");
          t.handleWindowBlurred();
          await flush();
          await scheduled(2);
          await wait(1000);
          learner.see("focus");
          t.handleWindowFocused();
          await flush();
        }
        await wait(400_000);
        break;
      }
    }
    await flush();
  }

  try {
    await openPage();
    for (const e of day.events) {
      await play(e);
      await scheduled(choose(3));
      if (failures.length > 0) break;
    }
    await closeProcess();

    if (damaged) {
      // Set aside unchanged, once, whatever the kills and restarts of the day.
      const kept = native.keptDamaged();
      if (kept.length !== 1 || !kept[0].bytes.equals(damaged.bytes))
        failures.push(
          `damaged record (${day.damaged}) kept as ${JSON.stringify(kept.map((k) => k.name))}` +
            (kept.length === 1 ? " with other bytes" : ""),
        );
    }
    const file = native.stored;
    const fileSeconds = file?.total_unsync_time ?? 0;
    const last = learner.seconds.length - 1;
    const server = native.serverSeconds;
    const expected = learner.seconds[last];
    if (server[last] + fileSeconds !== expected) {
      failures.push(
        `server ${server[last]} s + file ${fileSeconds} s for ${expected} s used` +
          (last > 0 ? ` (since the last clear)` : ""),
      );
    }
    for (let epoch = 0; epoch < last; epoch++) {
      if (server[epoch] > learner.seconds[epoch])
        failures.push(
          `server ${server[epoch]} s for ${learner.seconds[epoch]} s used before a clear`,
        );
    }
    if (file) {
      const sum = file.sessions.reduce((t, s) => t + s.duration, 0);
      if (sum !== file.total_unsync_time)
        failures.push(`file total ${file.total_unsync_time} s but its sessions hold ${sum} s`);
      // An open entry on disk is a killed run's: the next run must read it closed.
      for (const s of native.loadedByNextRun()?.sessions ?? []) {
        if (!hasEnded(s)) failures.push(`open entry read by the next run: ${JSON.stringify(s)}`);
      }
      for (const s of file.sessions) {
        if (!Number.isInteger(s.duration) || s.duration <= 0)
          failures.push(`impossible duration: ${JSON.stringify(s)}`);
        // A clock set back lets sessions overlap, and a merge of two of them at the bound holds
        // more seconds than its span.
        if (!backwards && s.end_time && s.duration > s.end_time - s.start_time)
          failures.push(`more seconds than its span: ${JSON.stringify(s)}`);
      }
      if (!backwards) {
        for (let i = 1; i < file.sessions.length; i++) {
          if (file.sessions[i].start_time < file.sessions[i - 1].start_time)
            failures.push(`not oldest first: ${JSON.stringify(file.sessions)}`);
        }
      }
    }
  } finally {
    forgetListeners();
    addDoc.mockRestore();
    addWin.mockRestore();
    native.uninstall();
    vi.clearAllTimers();
  }
  if (failures.length > 0) failures.push(...native.log.slice(-40));
  return failures;
}

/** The bytes of a record the native side cannot read; a truncated one held seconds once. */
function damagedRecord(kind: DamagedKind, record: LocalTimeData | null): DamagedRecord {
  const text = JSON.stringify(
    record ?? { device_id: DEVICE.device_id, sessions: [], last_sync: 0, total_unsync_time: 0 },
  );
  const bytes = {
    truncated: new TextEncoder().encode(text.slice(0, Math.max(1, text.length - 7))),
    empty: new Uint8Array(0),
    // A whole record but for its device id, which holds bytes that are not UTF-8.
    "not-utf8": Uint8Array.from([
      ...new TextEncoder().encode(text.slice(0, text.indexOf(DEVICE.device_id))),
      0xc3,
      0x28,
      0xff,
      ...new TextEncoder().encode(text.slice(text.indexOf(DEVICE.device_id) + 36)),
    ]),
    folder: new TextEncoder().encode(text),
  }[kind];
  return { bytes, asFolder: kind === "folder" };
}

function setVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
}
