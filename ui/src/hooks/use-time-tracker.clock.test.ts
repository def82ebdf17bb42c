// A suspend or a wall clock that was set: only the time of use counts, synced or not.

import { describe, expect, it, vi } from "vitest";
import {
  setUpTrackerTests,
  T,
  bridge,
  closed,
  sumOf,
  flush,
  at,
  startTracker,
  activity,
  accounted,
  type StartedTracker,
} from "../testing/time-tracker-harness";
import type { TimeSession } from "../types/time-data";

setUpTrackerTests();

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

async function live(steps: DayStep[], tracker: StartedTracker) {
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
