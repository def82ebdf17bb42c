// Every second once: syncs beside overlapping saves and the page's exit.

import { act } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { failWith, hold, holdAnswer, type BridgeAnswer } from "../testing/auto-bridge";
import {
  setUpTrackerTests,
  T,
  bridge,
  open,
  closed,
  sumOf,
  record,
  flush,
  at,
  startTracker,
  activity,
  saves,
  syncs,
  shown,
  accounted,
} from "../testing/time-tracker-harness";
import type { LocalTimeData } from "../types/time-data";
import type { TimeTracker } from "./use-time-tracker";
import { READ_TIME_DATA_FAILED, WRITE_TIME_DATA_FAILED } from "../lib/native-texts";

setUpTrackerTests();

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
    bridge.respondOnce("save_local_time_data", failWith(`${WRITE_TIME_DATA_FAILED}busy`));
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
    bridge.respond("load_local_time_data", failWith(`${READ_TIME_DATA_FAILED}denied`));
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
    ["refused", { ok: false, error: `${WRITE_TIME_DATA_FAILED}busy` }],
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
