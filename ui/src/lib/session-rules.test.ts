import { describe, expect, it } from "vitest";
import type { TimeSession } from "../types/time-data";
import type { ClockReading } from "./clock";
import {
  nextSessionState,
  openSessionEntry,
  type SessionEvent,
  type SessionState,
  type SessionStep,
} from "./session-rules";

const T = 1_700_000_000_000; // wall milliseconds
const TIMEOUT = 300_000;
const H = 3_600_000;

/** Both clocks `ms` after the reference moment; the wall clock `leap` further on. */
function at(ms: number, leap = 0): ClockReading {
  return { wall: T + ms + leap, mono: 10_000 + ms };
}

/** A session running since `start`, last activity at `last` (both ms after T). */
function running(start: number, last: number): SessionState {
  return { tracking: true, startAt: T + start, lastActivity: at(last) };
}

const idle: SessionState = { tracking: false, startAt: T, lastActivity: at(0) };

function closed(startMs: number, endMs: number): TimeSession {
  const start = Math.floor((T + startMs) / 1000);
  const end = Math.floor((T + endMs) / 1000);
  return { start_time: start, end_time: end, duration: end - start };
}

interface Case {
  name: string;
  state: SessionState;
  event: SessionEvent;
  now: ClockReading;
  ended: TimeSession | null;
  tracking: boolean;
  startAt: number | null; // ms after T, or null when not tracking afterwards
  started?: boolean;
  recheckIn?: number | null;
  /** The session that runs on after a break is measured from now. */
  freshStart?: boolean;
}

const cases: Case[] = [
  // Calm use.
  {
    name: "activity while running",
    state: running(0, 50_000),
    event: "activity",
    now: at(60_000),
    ended: null,
    tracking: true,
    startAt: 0,
  },
  {
    name: "activity while not tracking starts",
    state: idle,
    event: "activity",
    now: at(60_000),
    ended: null,
    tracking: true,
    startAt: 60_000,
    started: true,
  },
  {
    name: "focus while not tracking starts",
    state: idle,
    event: "focus",
    now: at(60_000),
    ended: null,
    tracking: true,
    startAt: 60_000,
    started: true,
  },
  {
    name: "blur ends now",
    state: running(0, 50_000),
    event: "blur",
    now: at(60_000),
    ended: closed(0, 60_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "blur under 5 s stores nothing",
    state: running(0, 1_000),
    event: "blur",
    now: at(4_000),
    ended: null,
    tracking: false,
    startAt: null,
  },
  {
    name: "close ends now and runs on from there",
    state: running(0, 50_000),
    event: "close",
    now: at(60_000),
    ended: closed(0, 60_000),
    tracking: true,
    startAt: 60_000,
  },
  {
    name: "close under 5 s keeps the start",
    state: running(0, 1_000),
    event: "close",
    now: at(3_000),
    ended: null,
    tracking: true,
    startAt: 0,
  },
  {
    name: "a save's look changes nothing",
    state: running(0, 50_000),
    event: "check",
    now: at(60_000),
    ended: null,
    tracking: true,
    startAt: 0,
  },
  // Inactivity.
  {
    name: "inactivity before the timeout looks again for the rest",
    state: running(0, 100_000),
    event: "inactivity",
    now: at(300_000),
    ended: null,
    tracking: true,
    startAt: 0,
    recheckIn: 100_000,
  },
  {
    name: "inactivity at the timeout ends at the last activity",
    state: running(0, 100_000),
    event: "inactivity",
    now: at(400_000),
    ended: closed(0, 100_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "a save's look after the timeout ends at the last activity",
    state: running(0, 100_000),
    event: "check",
    now: at(400_000),
    ended: closed(0, 100_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "activity after the timeout starts anew",
    state: running(0, 100_000),
    event: "activity",
    now: at(400_000),
    ended: closed(0, 100_000),
    tracking: true,
    startAt: 400_000,
    started: true,
  },
  // A suspend: the wall clock moves, the monotonic clock does not.
  {
    name: "activity after a 2 h suspend",
    state: running(0, 160_000),
    event: "activity",
    now: at(160_500, 2 * H),
    ended: closed(0, 160_000),
    tracking: true,
    startAt: 160_500 + 2 * H,
    started: true,
  },
  {
    name: "focus after a 2 h suspend",
    state: running(0, 60_000),
    event: "focus",
    now: at(60_000, 2 * H),
    ended: closed(0, 60_000),
    tracking: true,
    startAt: 60_000 + 2 * H,
    started: true,
  },
  {
    name: "blur after a 2 h suspend",
    state: running(0, 100_000),
    event: "blur",
    now: at(100_000, 2 * H),
    ended: closed(0, 100_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "close after a 2 h suspend",
    state: running(0, 100_000),
    event: "close",
    now: at(100_000, 2 * H),
    ended: closed(0, 100_000),
    tracking: true,
    startAt: 100_000 + 2 * H,
    freshStart: true,
  },
  {
    name: "the inactivity timer late after a suspend",
    state: running(0, 100_000),
    event: "inactivity",
    now: at(300_000, 2 * H),
    ended: closed(0, 100_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "activity after a 2 min suspend",
    state: running(0, 100_000),
    event: "activity",
    now: at(100_000, 120_000),
    ended: closed(0, 100_000),
    tracking: true,
    startAt: 220_000,
    started: true,
  },
  {
    name: "a 1.5 s drift is no suspend",
    state: running(0, 100_000),
    event: "activity",
    now: at(110_000, 1_500),
    ended: null,
    tracking: true,
    startAt: 0,
  },
  // The wall clock set back.
  {
    name: "activity after the clock went back 1 h",
    state: running(0, 600_000),
    event: "activity",
    now: at(600_100, -H),
    ended: closed(0, 600_000),
    tracking: true,
    startAt: 600_100 - H,
    started: true,
  },
  {
    name: "inactivity after the clock went back 1 h",
    state: running(0, 600_000),
    event: "inactivity",
    now: at(900_000, -H),
    ended: closed(0, 600_000),
    tracking: false,
    startAt: null,
  },
  {
    name: "blur after the clock went back 1 h",
    state: running(0, 600_000),
    event: "blur",
    now: at(600_100, -H),
    ended: closed(0, 600_000),
    tracking: false,
    startAt: null,
  },
];

describe("nextSessionState", () => {
  it.each(cases)("$name", (c) => {
    const step: SessionStep = nextSessionState(c.state, c.event, c.now, TIMEOUT);
    expect(step.ended).toEqual(c.ended);
    expect(step.state.tracking).toBe(c.tracking);
    if (c.startAt !== null) expect(step.state.startAt).toBe(T + c.startAt);
    expect(step.started).toBe(c.started ?? false);
    expect(step.recheckIn).toBe(c.recheckIn ?? null);
    if (step.ended) {
      expect(step.ended.duration).toBeGreaterThanOrEqual(5);
      expect(step.ended.end_time).toBe(step.ended.start_time + step.ended.duration);
    }
    // A sign of the learner is the new last activity; nothing else moves it.
    const sign = c.event === "activity" || c.event === "focus" || c.freshStart === true;
    expect(step.state.lastActivity).toEqual(sign ? c.now : c.state.lastActivity);
  });

  it("gives the session that runs on after a close with the clock set back no seconds of the old one", () => {
    // Page load at 0 s, the clock set back 5 s, the window closes: the old session had no
    // length, and the new one has none either when it is looked at right away.
    const close = nextSessionState(running(0, 0), "close", at(0, -5_000), TIMEOUT);
    expect(close.ended).toBeNull();
    const check = nextSessionState(close.state, "check", at(100, -5_000), TIMEOUT);
    expect(check.ended).toBeNull();
    expect(openSessionEntry(check.state, at(100, -5_000))).toBeNull();
  });
});

describe("openSessionEntry", () => {
  it.each<[string, SessionState, ClockReading, TimeSession | null]>([
    [
      "up to the last activity",
      running(0, 100_000),
      at(150_000),
      { start_time: closed(0, 0).start_time, end_time: null, duration: 100 },
    ],
    [
      "never past now",
      running(0, 100_000),
      at(100_000, -50_000),
      { start_time: closed(0, 0).start_time, end_time: null, duration: 50 },
    ],
    ["nothing under 5 s", running(0, 4_000), at(10_000), null],
    ["nothing when not tracking", idle, at(100_000), null],
    ["nothing when now is before the start", running(50_000, 60_000), at(60_000, -H), null],
  ])("%s", (_name, state, now, expected) => {
    expect(openSessionEntry(state, now)).toEqual(expected);
  });
});
