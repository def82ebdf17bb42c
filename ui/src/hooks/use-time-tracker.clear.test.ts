// Clearing local storage while saves and syncs are under way.

import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { failWith, hold, holdAnswer, type BridgeAnswer } from "../testing/auto-bridge";
import { expectFailure } from "../testing/expect-failure";
import {
  setUpTrackerTests,
  T,
  bridge,
  closed,
  record,
  flush,
  at,
  startTracker,
  activity,
  setVisibility,
  shown,
} from "../testing/time-tracker-harness";
import type { LocalTimeData } from "../types/time-data";
import type { TimeTracker } from "./use-time-tracker";
import { REMOVE_TIME_DATA_FAILED } from "../lib/native-texts";

setUpTrackerTests();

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
    bridge.respondOnce("clear_local_storage", failWith(`${REMOVE_TIME_DATA_FAILED}busy`));
    await act(() =>
      expectFailure(current().discardLocalRecord(), `${REMOVE_TIME_DATA_FAILED}busy`),
    );
    expect(shown(current())).toEqual(stored);
  });
});
