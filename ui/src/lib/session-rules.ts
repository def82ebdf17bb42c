// When a tracking session starts and ends, as one pure function of (state, event, clocks), so
// that every rule can be tried in a table; the tracker hook only feeds it events and timers.
//
// Durations come from the wall clock, since the record stores wall-clock seconds and a session's
// duration must match its stamps. The wall clock alone cannot be trusted between two
// observations, though: a suspended machine runs no timers, so the first event after resume
// finds the session still running and the wall clock hours ahead, and a clock that is set
// forwards or back moves the stamps without anyone studying. The monotonic clock cannot be set
// and, in the web view, stands still while the machine sleeps, so comparing the two shows both
// a suspend and a clock that was set. Wherever the two disagree, or the learner has been idle for
// the inactivity timeout by either clock, the session is taken to have ended at the last
// activity, and a sign of the learner now starts a new one. Each check is constant work.

import { MIN_SESSION_SECONDS } from "../config/tracking";
import type { TimeSession } from "../types/time-data";
import type { ClockReading } from "./clock";
import { buildSessionEntry, toSeconds } from "./time-record";

/**
 * How far the wall clock may drift from the monotonic one between two activities before the
 * difference counts as a suspend or a clock that was set, in milliseconds. Both are read in the
 * same task, so only slewing and timer coarsening separate them.
 */
export const CLOCK_DISAGREEMENT_MS = 2_000;

export interface SessionState {
  tracking: boolean;
  /** Wall-clock milliseconds at which the running session started. */
  startAt: number;
  /** The last sign of the learner (input, focus). */
  lastActivity: ClockReading;
}

/**
 * - "activity", "focus": a sign of the learner; starts a session or continues it.
 * - "blur", "leave": the session ends now and tracking stops (window blurred; page hidden,
 *   unloaded or left).
 * - "close": the session ends now and a new one runs on (the window is closing).
 * - "inactivity": the inactivity timer fired.
 * - "check": a timer or a save looks at the session; it only ends one that already ended.
 */
export type SessionEvent =
  "activity" | "focus" | "blur" | "leave" | "close" | "inactivity" | "check";

export interface SessionStep {
  state: SessionState;
  /** The session that ended with this event, when it is long enough to be stored. */
  ended: TimeSession | null;
  /** True when this event started a new session. */
  started: boolean;
  /** After "inactivity" that found the learner not idle yet: milliseconds to the next look. */
  recheckIn: number | null;
}

/**
 * True when the running session cannot have gone on until `now`: the learner has been idle for
 * the timeout, or the two clocks disagree about the time since the last activity (a suspend, or
 * a wall clock set forwards or back).
 */
export function sessionBroken(state: SessionState, now: ClockReading, timeoutMs: number): boolean {
  const idleWall = now.wall - state.lastActivity.wall;
  const idleMono = now.mono - state.lastActivity.mono;
  return (
    idleWall >= timeoutMs ||
    idleMono >= timeoutMs ||
    Math.abs(idleWall - idleMono) > CLOCK_DISAGREEMENT_MS
  );
}

/** The closed entry for a session from `startAt` to `endAt`, or null when it is too short. */
function closedEntry(startAt: number, endAt: number): TimeSession | null {
  const startS = toSeconds(startAt);
  const endS = toSeconds(Math.max(endAt, startAt));
  return endS - startS >= MIN_SESSION_SECONDS ? buildSessionEntry(startS, endS, true) : null;
}

export function nextSessionState(
  state: SessionState,
  event: SessionEvent,
  now: ClockReading,
  timeoutMs: number,
): SessionStep {
  const step: SessionStep = { state, ended: null, started: false, recheckIn: null };
  const sign = event === "activity" || event === "focus";
  const lastActivity = sign ? now : state.lastActivity;

  if (!state.tracking) {
    if (sign) {
      step.state = { tracking: true, startAt: now.wall, lastActivity };
      step.started = true;
    }
    return step;
  }

  const broken = sessionBroken(state, now, timeoutMs);
  if (!broken && (event === "activity" || event === "focus" || event === "check")) {
    if (sign) step.state = { ...state, lastActivity };
    return step;
  }
  if (!broken && event === "inactivity") {
    step.recheckIn = timeoutMs - (now.mono - state.lastActivity.mono);
    return step;
  }

  // The session ends: at the last activity when it was broken, else now.
  const endAt = broken ? state.lastActivity.wall : now.wall;
  const ended = closedEntry(state.startAt, endAt);
  step.ended = ended;
  if (sign) {
    // Broken, with the learner back: a new session from now.
    step.state = { tracking: true, startAt: now.wall, lastActivity };
    step.started = true;
  } else if (event === "close") {
    // Runs on: continuous with the ended one, or from now after a break, measured from now (the
    // old reading would find the new session broken at once and end it where the old one
    // ended, before its start when the clock went back). A session too short to store keeps its
    // start, so the time goes on counting.
    if (broken) step.state = { ...state, startAt: now.wall, lastActivity: now };
    else step.state = { ...state, startAt: ended ? Math.max(endAt, state.startAt) : state.startAt };
  } else {
    step.state = { ...state, tracking: false, startAt: Math.max(endAt, state.startAt) };
  }
  return step;
}

/**
 * The running session as far as it is certain, for a save that does not end it: up to the last
 * activity, never past now. Null when not tracking or too short to store.
 */
export function openSessionEntry(state: SessionState, now: ClockReading): TimeSession | null {
  if (!state.tracking) return null;
  const startS = toSeconds(state.startAt);
  const endS = toSeconds(Math.min(now.wall, Math.max(state.lastActivity.wall, state.startAt)));
  return endS - startS >= MIN_SESSION_SECONDS ? buildSessionEntry(startS, endS, false) : null;
}
