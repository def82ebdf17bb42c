import { DEFAULT_TRACKING_CONFIG, type TrackingConfig } from "./tracking-defaults";

// Replaced at build time. The product build (vite.config.ts) always makes it `{}`; only the test
// page's own build (vite.test-page.config.ts) fills it, with timings it has checked, to shorten
// the timers for end-to-end scenarios. No checking code ships in the product's page.
declare const __KORVEL_TRACKING_OVERRIDES__: Partial<TrackingConfig>;

export type { TrackingConfig };

export const TRACKING_CONFIG: Readonly<TrackingConfig> = Object.freeze({
  ...DEFAULT_TRACKING_CONFIG,
  ...__KORVEL_TRACKING_OVERRIDES__,
});

/** A session shorter than this many seconds is not stored. */
export const MIN_SESSION_SECONDS = 5;
/**
 * While a session runs, a save goes out as soon as this much of the learner's counted time, in
 * milliseconds, is not in the last save handed over: whether it gathered input by input or came
 * at once, when input ends an idle stretch shorter than the inactivity timeout. With the stored
 * seconds rounded down and the write itself, a power cut or a killed process then costs at most
 * ten seconds of study. Not a test timing: the shipped page's guarantee.
 */
export const UNSAVED_STUDY_LIMIT_MS = 8_000;
/** A save that failed is tried again this many milliseconds later, until one succeeds. */
export const FAILED_SAVE_RETRY_MS = 5_000;
/** A sync with less unsynchronised time than this many seconds is skipped. */
export const MIN_SYNC_SECONDS = 10;
/** The record keeps at most this many sessions; beyond that the two oldest closed ones merge. */
export const MAX_STORED_SESSIONS = 100;
/** How long the skipped-sync message stays, in milliseconds. */
export const SKIPPED_SYNC_STATUS_MS = 3_000;
/** How long the message of a finished sync stays, in milliseconds. */
export const FINISHED_SYNC_STATUS_MS = 5_000;
/**
 * How long leaving the dashboard (a platform page, clearing the cache) waits for the ending save
 * before it goes anyway, in milliseconds; a hung bridge must not hold the user back.
 */
export const LEAVE_SAVE_LIMIT_MS = 1_000;
