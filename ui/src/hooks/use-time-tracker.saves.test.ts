// How closely the file follows the learner, and what becomes of a save that fails.

import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { failWith, hold } from "../testing/auto-bridge";
import {
  setUpTrackerTests,
  T,
  bridge,
  consoleError,
  open,
  closed,
  record,
  flush,
  at,
  startTracker,
  activity,
  saves,
  shown,
  accounted,
} from "../testing/time-tracker-harness";
import type { TimeSession } from "../types/time-data";
import type { TimeTracker } from "./use-time-tracker";
import { WRITE_TIME_DATA_FAILED } from "../lib/native-texts";

setUpTrackerTests();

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
    bridge.respond("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}No space left`));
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

// ---- failed saves --------------------------------------------------------------------------

describe("a failed ending save", () => {
  function failNextSave(): void {
    bridge.respondOnce("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}disk full`));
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
        `${WRITE_TIME_DATA_FAILED}disk full`,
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
    bridge.respondOnce("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}disk full`));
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
    bridge.respondOnce("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}disk full`));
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
    bridge.respondOnce("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}disk full`));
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
