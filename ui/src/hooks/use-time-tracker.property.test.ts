import fc from "fast-check";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { dayArbitrary, liveDay, type Day } from "../testing/random-day";
import { createTrackerOperations } from "../lib/time-tracker";

// Random days: the tracker, the product's native command layer (the bridge_pipe program) answering
// in any order it allows, and the learner's time by the session rules. Set KORVEL_PROPERTY_DAYS for a longer run, KORVEL_PROPERTY_SEED to
// replay the seed that a failure printed.
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env;
const DAYS = Number(env?.KORVEL_PROPERTY_DAYS ?? 2000);
const SEED =
  env?.KORVEL_PROPERTY_SEED === undefined
    ? Math.floor(Math.random() * 0x7fffffff)
    : Number(env.KORVEL_PROPERTY_SEED);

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
    console.info(`random days: KORVEL_PROPERTY_SEED=${SEED} KORVEL_PROPERTY_DAYS=${DAYS}`);
    await fc.assert(
      fc.asyncProperty(dayArbitrary, async (day) => {
        const failures = await liveDay(day, createTrackerOperations);
        expect(failures).toEqual([]);
      }),
      { numRuns: DAYS, seed: SEED, endOnFailure: false },
    );
  },
);

// Days the random runs once shrank a failure to, replayed on every run.
const daysThatOnceFailed: Array<[string, Day]> = [
  [
    // The sync's reload skipped while saves failed: the page kept the loaded entry the sync had
    // carried, merged it with later sessions at the bound, and the native side took both sent
    // sessions out of the merged entry (5 s lost).
    "an accepted sync, then a hundred sessions while saves fail",
    {
      initial: { durations: [5], lastSyncHoursAgo: 0 },
      events: [
        { k: "leap", s: 1 },
        { k: "use", s: 4 },
        { k: "blur" },
        { k: "sync" },
        { k: "deliver", n: 1 },
        { k: "burst", n: 101 },
      ],
      choices: [1889641235, 0, 0],
      saveFailPercent: 20,
      resetFailPercent: 0,
    },
  ],
];

it.each(daysThatOnceFailed)(
  "accounts for every second of a day that once failed: %s",
  async (_, day) => {
    expect(await liveDay(day, createTrackerOperations)).toEqual([]);
  },
);
