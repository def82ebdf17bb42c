// What every test of the tracker hook shares: a page loaded at a fixed moment under fake timers,
// a bridge that answers as the native side would, the console kept quiet, and the listeners the
// tracker leaves on the page taken off again after each test.

import { act, cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, vi, type MockInstance } from "vitest";
import { installAutoBridge, type AutoBridge } from "./auto-bridge";
import { withoutPieces } from "./native-record-rules";
import { useTimeTracker, type TimeTracker } from "../hooks/use-time-tracker";
import { LEARNER_INPUT_EVENTS } from "../lib/learner-input";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";

/** Page load, in seconds since the epoch. */
export const T = 1_700_000_000;
export const DAY = 86_400;
/** Every listener the tracker leaves on the page. */
export const PAGE_EVENTS = [
  ...LEARNER_INPUT_EVENTS,
  "scroll",
  "visibilitychange",
  "pagehide",
  "pageshow",
];

export const DEVICE: DeviceInfo = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

// Set afresh before each test by setUpTrackerTests().
export let bridge: AutoBridge;
export let consoleLog: MockInstance<typeof console.log>;
export let consoleError: MockInstance<typeof console.error>;
export let addListener: MockInstance<typeof document.addEventListener>;
export let addWindowListener: MockInstance<typeof window.addEventListener>;

/** Registers the set-up and the clean-up around each test of the calling file. */
export function setUpTrackerTests(): void {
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
}

export function open(start: number, duration: number): TimeSession {
  return { start_time: start, end_time: null, duration };
}

export function closed(start: number, end: number): TimeSession {
  return { start_time: start, end_time: end, duration: end - start };
}

export function sumOf(sessions: TimeSession[]): number {
  return sessions.reduce((total, session) => total + session.duration, 0);
}

export function record(sessions: TimeSession[], lastSync = T - 1000): LocalTimeData {
  return {
    device_id: DEVICE.device_id,
    sessions,
    last_sync: lastSync,
    total_unsync_time: sumOf(sessions),
  };
}

/** Lets every pending answer and the work that waits on it run. */
export async function flush(): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** Runs the clock, timers included, to `seconds` after page load. */
export async function at(seconds: number): Promise<void> {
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

export async function startTracker(stored: LocalTimeData | null = null) {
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

export type StartedTracker = Awaited<ReturnType<typeof startTracker>>;

export function activity(): void {
  fireEvent.mouseMove(document);
}

export function setVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
}

// The records as the file would hold them: the pieces that name each entry for the run are
// checked where they matter, not in every figure.
export function saves(): LocalTimeData[] {
  return bridge.timeDataOf("save_local_time_data").map(withoutPieces);
}

export function syncs(): LocalTimeData[] {
  return bridge.timeDataOf("sync_time_data").map(withoutPieces);
}

export function shown(tracker: TimeTracker): LocalTimeData | null {
  return tracker.timeRecord && withoutPieces(tracker.timeRecord);
}

export function logged(text: string): boolean {
  return consoleLog.mock.calls.some((args) => args[0] === text);
}

/** Seconds the platform accepted plus those still stored locally. */
export function accounted(): number {
  return bridge.serverSeconds + (bridge.stored?.total_unsync_time ?? 0);
}
