// @vitest-environment node
import { describe, expect, it } from "vitest";
import { checkedTrackingOverrides } from "./vite.test-page.config";

describe("the test page's tracker timings", () => {
  it("keeps each known timing it is given", () => {
    expect(checkedTrackingOverrides({ SAVE_INTERVAL: 2000, MIN_SYNC_TIME: 15 })).toEqual({
      SAVE_INTERVAL: 2000,
      MIN_SYNC_TIME: 15,
    });
  });

  it.each<[string, unknown, string]>([
    ["an unknown key", { MIN_SESSION_SECONDS: 1 }, "unknown tracker timing MIN_SESSION_SECONDS"],
    ["a misspelt key", { SAVE_INTERVALL: 1000 }, "unknown tracker timing SAVE_INTERVALL"],
    ["text", { SAVE_INTERVAL: "1000" }, "SAVE_INTERVAL must be a positive number"],
    ["null", { SAVE_INTERVAL: null }, "SAVE_INTERVAL must be a positive number"],
    ["infinity", { SAVE_INTERVAL: Infinity }, "SAVE_INTERVAL must be a positive number"],
    ["not a number", { SAVE_INTERVAL: Number.NaN }, "SAVE_INTERVAL must be a positive number"],
    ["zero", { INACTIVITY_TIMEOUT: 0 }, "INACTIVITY_TIMEOUT must be a positive number"],
    ["a list", [1000], "must hold one object"],
  ])("stops the build on %s", (_name, overrides, message) => {
    expect(() => checkedTrackingOverrides(overrides)).toThrow(message);
  });
});
