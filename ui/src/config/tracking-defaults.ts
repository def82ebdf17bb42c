// The product's tracker timings. Kept apart from tracking.ts, which reads a build-time value,
// so that the test page's build configuration (run by Node) can check its overrides against
// these keys.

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
