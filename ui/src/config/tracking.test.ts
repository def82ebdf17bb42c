import { describe, expect, it } from "vitest";
import { applyTrackingOverrides, DEFAULT_TRACKING_CONFIG, TRACKING_CONFIG } from "./tracking";

describe("TRACKING_CONFIG", () => {
  it("holds the product's values when the build gives no overrides", () => {
    expect(TRACKING_CONFIG).toEqual({
      SYNC_INTERVAL: 86_400_000,
      SAVE_INTERVAL: 300_000,
      INACTIVITY_TIMEOUT: 300_000,
      MIN_SYNC_TIME: 60,
      SYNC_CHECK_INTERVAL: 3_600_000,
      DAILY_SYNC_DELAY: 5_000,
    });
  });
});

describe("applyTrackingOverrides", () => {
  it("overrides each of the six keys", () => {
    const overrides = {
      SYNC_INTERVAL: 1,
      SAVE_INTERVAL: 2,
      INACTIVITY_TIMEOUT: 3,
      MIN_SYNC_TIME: 4,
      SYNC_CHECK_INTERVAL: 5,
      DAILY_SYNC_DELAY: 6,
    };
    expect(applyTrackingOverrides(DEFAULT_TRACKING_CONFIG, overrides)).toEqual(overrides);
  });

  it.each<[string, Record<string, unknown>]>([
    ["an unknown key", { MIN_SESSION_SECONDS: 1 }],
    ["text", { SAVE_INTERVAL: "1000" }],
    ["null", { SAVE_INTERVAL: null }],
    ["not finite", { SAVE_INTERVAL: Number.POSITIVE_INFINITY }],
    ["not a number", { SAVE_INTERVAL: Number.NaN }],
  ])("ignores %s", (_name, overrides) => {
    const config = applyTrackingOverrides(DEFAULT_TRACKING_CONFIG, overrides);
    expect(config).toEqual(DEFAULT_TRACKING_CONFIG);
    expect(config).not.toHaveProperty("MIN_SESSION_SECONDS");
  });

  it("leaves the defaults themselves unchanged", () => {
    applyTrackingOverrides(DEFAULT_TRACKING_CONFIG, { SAVE_INTERVAL: 1 });
    expect(DEFAULT_TRACKING_CONFIG.SAVE_INTERVAL).toBe(300_000);
  });
});
