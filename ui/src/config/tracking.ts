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
 * While a session runs, its open entry is stored at least this often, in milliseconds, so that
 * a power cut or a killed process costs at most this much of it. Not a test timing: the shipped
 * page's guarantee.
 */
export const OPEN_SESSION_SAVE_INTERVAL_MS = 60_000;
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
