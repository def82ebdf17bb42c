import { mergeConfig } from "vitest/config";
import productConfig from "./vite.config.ts";
import testTimers from "./test-page.tracking.json" with { type: "json" };

// The page for end-to-end scenarios: the product's build with the tracker's timers shortened
// (test-page.tracking.json, which the native build also reads for the tests' expectations), so
// that a scenario runs in seconds. Only the test page's build command names this file; its
// output folder comes on that command line.
export default mergeConfig(productConfig, {
  define: {
    __KORVEL_TRACKING_OVERRIDES__: JSON.stringify(testTimers),
  },
});
