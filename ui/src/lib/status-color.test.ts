import { describe, expect, it } from "vitest";
import { statusColor } from "./status-color";

describe("statusColor", () => {
  it.each([
    ["✅ Cache cleared successfully", "#2ecc71"],
    ["❌ Sync error: down ✅", "#2ecc71"],
    ["❌ Failed to clear cache", "#e74c3c"],
    ["⚠️ Sync failed, will retry later", "#f39c12"],
    ["🔄 Syncing time data...", "#ffffff"],
    ["ℹ️ No significant time to sync", "#ffffff"],
    ["📅 Time for daily sync...", "#ffffff"],
  ])("%s is shown in %s", (message, color) => {
    expect(statusColor(message)).toBe(color);
  });
});
