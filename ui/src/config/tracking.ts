// Replaced at build time. The product build (vite.config.ts) always makes it `{}`; only the test
// page's own build (vite.test-page.config.ts) fills it, to shorten the timers for end-to-end
// scenarios.
declare const __KORVEL_TRACKING_OVERRIDES__: Partial<Record<string, number>>;

/** The tracker's timing constants; the only values a test build may override. */
export interface TrackingConfig {
  /** Milliseconds since `last_sync` after which a sync is due. */
  SYNC_INTERVAL: number;
  /** Milliseconds between two saves of the open session. */
  SAVE_INTERVAL: number;
  /** Milliseconds without input after which the session ends. */
  INACTIVITY_TIMEOUT: number;
  /** Seconds of unsynchronised time at which the hourly check syncs. */
  MIN_SYNC_TIME: number;
  /** Milliseconds between two sync checks. */
  SYNC_CHECK_INTERVAL: number;
  /** Milliseconds the daily sync at start-up waits. */
  DAILY_SYNC_DELAY: number;
}

export const DEFAULT_TRACKING_CONFIG: Readonly<TrackingConfig> = Object.freeze({
  SYNC_INTERVAL: 86_400_000,
  SAVE_INTERVAL: 300_000,
  INACTIVITY_TIMEOUT: 300_000,
  MIN_SYNC_TIME: 60,
  SYNC_CHECK_INTERVAL: 3_600_000,
  DAILY_SYNC_DELAY: 5_000,
});

/** Takes a finite number for each known key from `overrides`; anything else is ignored. */
export function applyTrackingOverrides(
  defaults: Readonly<TrackingConfig>,
  overrides: Partial<Record<string, unknown>>,
): Readonly<TrackingConfig> {
  const config: TrackingConfig = { ...defaults };
  for (const key of Object.keys(defaults) as Array<keyof TrackingConfig>) {
    const value = overrides[key];
    if (typeof value === "number" && Number.isFinite(value)) config[key] = value;
  }
  return Object.freeze(config);
}

export const TRACKING_CONFIG: Readonly<TrackingConfig> = applyTrackingOverrides(
  DEFAULT_TRACKING_CONFIG,
  __KORVEL_TRACKING_OVERRIDES__,
);

/** A session shorter than this many seconds is not stored. */
export const MIN_SESSION_SECONDS = 5;
/** A sync with less unsynchronised time than this many seconds is skipped. */
export const MIN_SYNC_SECONDS = 10;
/** The record keeps at most this many sessions, the newest. */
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
