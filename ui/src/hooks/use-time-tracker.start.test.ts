// How the tracker starts: waiting for the device, the record it holds or creates, its listeners
// and timers.

import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { answerWith, failWith } from "../testing/auto-bridge";
import {
  setUpTrackerTests,
  T,
  PAGE_EVENTS,
  DEVICE,
  bridge,
  consoleError,
  addListener,
  addWindowListener,
  open,
  closed,
  record,
  flush,
  at,
  startTracker,
  activity,
  saves,
  shown,
} from "../testing/time-tracker-harness";
import type { DeviceInfo } from "../types/device-info";
import { useTimeTracker } from "./use-time-tracker";
import { LEARNER_INPUT_EVENTS } from "../lib/learner-input";
import { READ_TIME_DATA_FAILED, WRITE_TIME_DATA_FAILED } from "../lib/native-texts";

setUpTrackerTests();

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
    ["the load rejects", "load_local_time_data", `${READ_TIME_DATA_FAILED}Input/output error`],
    ["storing the new record rejects", "save_local_time_data", `${WRITE_TIME_DATA_FAILED}full`],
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
