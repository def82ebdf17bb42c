import { describe, expect, it } from "vitest";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import {
  asPiece,
  buildSessionEntry,
  createTimeRecord,
  findStoredForm,
  isTimeRecord,
  mergedToBound,
  sameTimeRecord,
  sumDurations,
  syncSuccessMessage,
  toSeconds,
  withSessionEntry,
} from "./time-record";

const T = 1_700_000_000;

function record(sessions: TimeSession[], extra: Partial<LocalTimeData> = {}): LocalTimeData {
  return {
    device_id: "device-1",
    sessions,
    last_sync: T - 1000,
    total_unsync_time: sumDurations(sessions),
    ...extra,
  };
}

function closed(start: number, duration: number): TimeSession {
  return { start_time: start, end_time: start + duration, duration };
}

function open(start: number, duration: number): TimeSession {
  return { start_time: start, end_time: null, duration };
}

/** `session` as the piece `id`, of its whole length. */
function as(id: string, session: TimeSession): TimeSession {
  return asPiece(session, id);
}

describe("toSeconds", () => {
  it.each([
    [0, 0],
    [999, 0],
    [1000, 1],
    [T * 1000 + 999, T],
  ])("floors %i ms to %i s", (ms, seconds) => {
    expect(toSeconds(ms)).toBe(seconds);
  });
});

describe("createTimeRecord", () => {
  it("starts with no sessions, nothing unsynchronised and the creation time as last sync", () => {
    expect(createTimeRecord("device-1", T)).toEqual({
      device_id: "device-1",
      sessions: [],
      last_sync: T,
      total_unsync_time: 0,
    });
  });
});

describe("isTimeRecord", () => {
  it.each([
    [record([]), true],
    [null, false],
    [undefined, false],
    [true, false],
    [{ device_id: "x" }, false],
  ])("%j -> %s", (value, expected) => {
    expect(isTimeRecord(value)).toBe(expected);
  });
});

describe("buildSessionEntry", () => {
  it.each([
    [false, null],
    [true, T + 30],
  ])("with the end flag %s ends at %s", (end, endTime) => {
    expect(buildSessionEntry(T, T + 30, end)).toEqual({
      start_time: T,
      end_time: endTime,
      duration: 30,
    });
  });
});

describe("findStoredForm", () => {
  it.each<[string, TimeSession[], TimeSession, number]>([
    ["its piece, open", [as("a", closed(T - 50, 10)), as("b", open(T, 5))], as("b", open(T, 9)), 1],
    ["its piece, closed", [as("b", closed(T, 5))], as("b", closed(T, 9)), 0],
    // A sync carried the first 30 s; the native side keeps the rest from there, as the piece.
    [
      "the rest after a sync",
      [{ ...as("b", open(T + 30, 20)), duration: 20 }],
      as("b", open(T, 60)),
      0,
    ],
    [
      "inside an entry that merged it",
      [
        {
          ...closed(T, 30),
          pieces: [
            ["a", 10],
            ["b", 20],
          ],
        },
      ],
      as("b", closed(T, 20)),
      0,
    ],
    // Times say nothing: the clock may have been set back between two sessions.
    ["another piece with the same start", [as("a", open(T, 5))], as("b", open(T, 9)), -1],
    ["another piece whose span holds it", [as("a", closed(T - 100, 500))], as("b", open(T, 9)), -1],
    ["an entry without pieces", [open(T, 5)], as("b", open(T, 9)), -1],
    ["a page entry without a piece finds nothing", [as("b", open(T, 5))], open(T, 9), -1],
  ])("%s", (_name, sessions, entry, expected) => {
    expect(findStoredForm(sessions, entry)).toBe(expected);
  });
});

describe("sumDurations", () => {
  it("counts a missing duration as 0", () => {
    const sessions = [
      closed(T, 7),
      { start_time: T + 10, end_time: null } as unknown as TimeSession,
    ];
    expect(sumDurations(sessions)).toBe(7);
  });
});

describe("withSessionEntry", () => {
  it("replaces the stored form of its piece in place and recomputes the total", () => {
    const before = record([closed(T - 100, 20), as("b", open(T, 300)), closed(T + 500, 10)]);
    const after = withSessionEntry(before, as("b", closed(T, 400)));
    expect(after.sessions).toEqual([
      closed(T - 100, 20),
      as("b", closed(T, 400)),
      closed(T + 500, 10),
    ]);
    expect(after.total_unsync_time).toBe(430);
    expect(before.sessions[1]).toEqual(as("b", open(T, 300)));
  });

  it("replaces the rest a sync left of its piece, which starts later", () => {
    const rest = { ...as("b", open(T + 30, 50)), duration: 20 };
    const after = withSessionEntry(record([closed(T - 100, 20), rest]), as("b", open(T, 80)));
    expect(after.sessions).toEqual([closed(T - 100, 20), as("b", open(T, 80))]);
    expect(after.total_unsync_time).toBe(100);
  });

  it("appends a session of another piece whatever its times", () => {
    const after = withSessionEntry(record([as("a", open(T, 10))]), as("b", open(T, 20)));
    expect(after.sessions).toEqual([as("a", open(T, 10)), as("b", open(T, 20))]);
    expect(after.total_unsync_time).toBe(30);
  });

  it("leaves an entry that merged its piece as it is", () => {
    const merged = {
      ...closed(T, 30),
      pieces: [
        ["a", 10],
        ["b", 20],
      ],
    } as TimeSession;
    const after = withSessionEntry(record([merged]), as("b", closed(T + 10, 20)));
    expect(after.sessions).toEqual([merged]);
  });

  it("keeps the other fields, including keys the page does not know", () => {
    const before = { ...record([], { last_sync: 42 }), extra: "kept" } as LocalTimeData;
    const after = withSessionEntry(before, open(T, 5));
    expect(after).toMatchObject({ device_id: "device-1", last_sync: 42, extra: "kept" });
  });

  it.each([
    [99, 100],
    [100, 100],
    [101, 100],
  ])("with %i closed sessions stored keeps %i after a new one, and every second", (count, kept) => {
    const sessions = Array.from({ length: count }, (_, i) => closed(T + i * 10, i + 1));
    const before = record(sessions);
    const after = withSessionEntry(before, open(T + 5000, 1000));
    expect(after.sessions).toHaveLength(kept);
    expect(after.sessions[0].start_time).toBe(T);
    expect(after.sessions[kept - 1]).toEqual(open(T + 5000, 1000));
    expect(after.total_unsync_time).toBe(before.total_unsync_time + 1000);
    expect(after.total_unsync_time).toBe(sumDurations(after.sessions));
  });
});

describe("mergedToBound", () => {
  it.each<[string, TimeSession[], number, TimeSession[]]>([
    ["within the bound", [closed(T, 5), closed(T + 10, 6)], 2, [closed(T, 5), closed(T + 10, 6)]],
    [
      "one over: the two oldest closed become one, from the first start to the second end",
      [as("a", closed(T, 5)), as("b", closed(T + 10, 6)), as("c", closed(T + 20, 7))],
      2,
      [
        {
          start_time: T,
          end_time: T + 16,
          duration: 11,
          pieces: [
            ["a", 5],
            ["b", 6],
          ],
        },
        as("c", closed(T + 20, 7)),
      ],
    ],
    [
      "an open session first is left alone",
      [open(T, 50), closed(T + 100, 5), closed(T + 110, 6)],
      2,
      [open(T, 50), { start_time: T + 100, end_time: T + 116, duration: 11, pieces: [] }],
    ],
    [
      "two over: the merged one takes the next closed",
      [
        as("a", closed(T, 1)),
        as("b", closed(T + 10, 2)),
        as("c", closed(T + 20, 3)),
        open(T + 30, 4),
      ],
      2,
      [
        {
          start_time: T,
          end_time: T + 23,
          duration: 6,
          pieces: [
            ["a", 1],
            ["b", 2],
            ["c", 3],
          ],
        },
        open(T + 30, 4),
      ],
    ],
    [
      "an end time of 0 is an ended session",
      [{ start_time: 0, end_time: 0, duration: 0 }, closed(T, 5), closed(T + 10, 6)],
      2,
      [{ start_time: 0, end_time: T + 5, duration: 5, pieces: [] }, closed(T + 10, 6)],
    ],
    [
      "fewer than two closed: nothing is lost, the bound gives way",
      [open(T, 1), open(T + 10, 2), closed(T + 20, 3)],
      2,
      [open(T, 1), open(T + 10, 2), closed(T + 20, 3)],
    ],
  ])("%s", (_name, sessions, bound, expected) => {
    const merged = mergedToBound(sessions, bound);
    expect(merged).toEqual(expected);
    expect(sumDurations(merged)).toBe(sumDurations(sessions));
  });
});

describe("syncSuccessMessage", () => {
  it.each([
    [0, "✅ Synced 0h 0m successfully"],
    [59, "✅ Synced 0h 0m successfully"],
    [60, "✅ Synced 0h 1m successfully"],
    [3599, "✅ Synced 0h 59m successfully"],
    [3725, "✅ Synced 1h 2m successfully"],
    [90_000, "✅ Synced 25h 0m successfully"],
  ])("%i s -> %s", (total, text) => {
    expect(syncSuccessMessage(total)).toBe(text);
  });
});

describe("sameTimeRecord", () => {
  const base = record([open(T, 5)]);
  it.each<[string, LocalTimeData, boolean]>([
    ["an equal copy", record([open(T, 5)]), true],
    ["null and missing end_time", record([{ start_time: T, duration: 5 } as TimeSession]), true],
    ["another last_sync", record([open(T, 5)], { last_sync: 1 }), false],
    ["another device", record([open(T, 5)], { device_id: "other" }), false],
    ["another duration", record([open(T, 6)]), false],
    ["an extra session", record([open(T, 5), open(T + 10, 5)]), false],
  ])("%s", (_name, other, expected) => {
    expect(sameTimeRecord(base, other)).toBe(expected);
  });
});
