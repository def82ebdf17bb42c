import { mergeConfig } from "vitest/config";
import productConfig from "./vite.config.ts";
import testTimers from "./test-page.tracking.json" with { type: "json" };
import { DEFAULT_TRACKING_CONFIG } from "./src/config/tracking-defaults.ts";

/**
 * The tracker timings that `overrides` may set, checked: each key must be one of the product's
 * timings and each value a positive finite number. A mistake fails the build, so a scenario
 * never runs with the product's timers while believing them shortened.
 */
export function checkedTrackingOverrides(overrides: unknown): Record<string, number> {
  if (typeof overrides !== "object" || overrides === null || Array.isArray(overrides))
    throw new Error("test-page.tracking.json must hold one object");
  const checked: Record<string, number> = {};
  for (const [key, value] of Object.entries(overrides)) {
    if (!Object.hasOwn(DEFAULT_TRACKING_CONFIG, key))
      throw new Error(`test-page.tracking.json: unknown tracker timing ${key}`);
    if (typeof value !== "number" || !Number.isFinite(value) || value <= 0)
      throw new Error(`test-page.tracking.json: ${key} must be a positive number`);
    checked[key] = value;
  }
  return checked;
}

// The page for end-to-end scenarios: the product's build with the tracker's timers shortened
// (test-page.tracking.json, which the native build also reads for the tests' expectations), so
// that a scenario runs in seconds. Only the test page's build command names this file; its
// output folder comes on that command line.
export default mergeConfig(productConfig, {
  define: {
    __KORVEL_TRACKING_OVERRIDES__: JSON.stringify(checkedTrackingOverrides(testTimers)),
  },
});
