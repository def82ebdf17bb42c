// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";

// The product page must never carry test settings, whatever the environment of its build.
describe("page build configurations", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  it("the product build keeps the product timers, even with test settings in the environment", async () => {
    vi.stubEnv("KORVEL_TRACKING_OVERRIDES", '{"INACTIVITY_TIMEOUT":6000}');
    vi.stubEnv("KORVEL_PAGE_OUT_DIR", "/tmp/elsewhere");
    const { default: config } = await import("./vite.config");
    expect(config.define?.__KORVEL_TRACKING_OVERRIDES__).toBe("{}");
    expect(config.build?.outDir).toBe("dist");
  });

  it("the test page's build shortens the timers from its own file", async () => {
    const { default: config } = await import("./vite.test-page.config");
    const { default: timers } = await import("./test-page.tracking.json");
    expect(JSON.parse(config.define?.__KORVEL_TRACKING_OVERRIDES__ as string)).toEqual(timers);
    expect(timers.INACTIVITY_TIMEOUT).toBeLessThan(300_000);
  });
});
