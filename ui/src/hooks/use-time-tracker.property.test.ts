import fc from "fast-check";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { dayArbitrary, liveDay } from "../testing/random-day";
import { createTrackerOperations } from "../lib/time-tracker";

// Random days: the tracker, the native side answering in any order it allows, and the learner's
// time by the session rules. Set KORVEL_PROPERTY_DAYS for a longer run, KORVEL_PROPERTY_SEED to
// replay the seed that a failure printed.
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env;
const DAYS = Number(env?.KORVEL_PROPERTY_DAYS ?? 2000);
const SEED = env?.KORVEL_PROPERTY_SEED;

beforeAll(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"],
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterAll(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it(
  `accounts for every second of ${DAYS} random days once, in the server or the file`,
  { timeout: Math.max(120_000, DAYS * 200) },
  async () => {
    await fc.assert(
      fc.asyncProperty(dayArbitrary, async (day) => {
        const failures = await liveDay(day, createTrackerOperations);
        expect(failures).toEqual([]);
      }),
      { numRuns: DAYS, seed: SEED === undefined ? undefined : Number(SEED), endOnFailure: false },
    );
  },
);
