// Where sessions begin and end: saves, blurs and focuses, the bound on stored sessions, removal.

import { describe, expect, it, vi } from "vitest";
import { answerWith } from "../testing/auto-bridge";
import {
  setUpTrackerTests,
  T,
  PAGE_EVENTS,
  bridge,
  consoleLog,
  open,
  closed,
  record,
  flush,
  at,
  startTracker,
  activity,
  saves,
  syncs,
  shown,
  logged,
} from "../testing/time-tracker-harness";
import type { LocalTimeData } from "../types/time-data";
import type { TimeTracker } from "./use-time-tracker";

setUpTrackerTests();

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
