/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import { NativeRecordStandIn, recordWithoutSynced } from "./native-record-rules";

interface SentSecondsCase {
  name: string;
  record: LocalTimeData;
  sent: TimeSession[];
  expected: LocalTimeData;
}

// The table the native rule's own test reads: the stand-in must give the same answers.
const tables = import.meta.glob<SentSecondsCase[]>("../../../tests/data/sent_seconds_cases.json", {
  eager: true,
  import: "default",
});
const cases = Object.values(tables).flat();

describe("the stand-in of the native rule that takes sent seconds out", () => {
  it("reads the shared table", () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(recordWithoutSynced(c.record, c.sent).record).toEqual(c.expected);
  });

  it.each(cases.map((c) => [c.name, c] as const))(
    "%s: an acceptance and a later save built before it agree",
    (_name, c) => {
      // The stored record takes the sent seconds out at the acceptance; the same record saved
      // again afterwards by a page that never saw it comes out the same.
      const native = new NativeRecordStandIn(c.record);
      native.accept({ ...c.record, sessions: c.sent }, 2_000_000_000);
      expect(native.stored?.sessions).toEqual(c.expected.sessions);
      native.save(c.record);
      expect(native.stored?.sessions).toEqual(c.expected.sessions);
      expect(native.stored?.total_unsync_time).toBe(c.expected.total_unsync_time);
    },
  );
});

interface PieceLedgerCase {
  name: string;
  accepted: LocalTimeData[];
  save: LocalTimeData;
  expected: LocalTimeData;
}

// The table the native ledger's own test reads: by piece, the stand-in gives the same answers.
const pieceTables = import.meta.glob<PieceLedgerCase[]>(
  "../../../tests/data/piece_ledger_cases.json",
  { eager: true, import: "default" },
);
const pieceCases = Object.values(pieceTables).flat();

describe("the stand-in of the native ledger by piece", () => {
  it("reads the shared table", () => {
    expect(pieceCases.length).toBeGreaterThan(0);
  });

  it.each(pieceCases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const native = new NativeRecordStandIn(null);
    c.accepted.forEach((sent, i) => native.accept(sent, 10 + i, false));
    const once = native.cleared(c.save);
    expect(once).toEqual(c.expected);
    expect(native.cleared(once)).toEqual(once);
  });
});
