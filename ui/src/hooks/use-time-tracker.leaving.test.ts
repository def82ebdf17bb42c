// The page going away: the record is handed over before the document goes.

import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LEAVE_SAVE_LIMIT_MS } from "../config/tracking";
import { hold } from "../testing/auto-bridge";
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
  saves,
  shown,
} from "../testing/time-tracker-harness";
import type { TimeTracker } from "./use-time-tracker";

setUpTrackerTests();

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
