import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { packedIconSheet } from "./packed-icon-sheet.ts";
import { dashboardMarkup } from "./startup-markup.ts";

// The same setting the native build uses for its base URL; the native configure step validates it.
const DEFAULT_PLATFORM_BASE_URL = "https://learn.korvel.example";
const platformBaseUrl = process.env.KORVEL_PLATFORM_BASE_URL || DEFAULT_PLATFORM_BASE_URL;
const appSignatureSuffix = process.env.KORVEL_APP_SIGNATURE_SUFFIX || "KorvelDesk";

// The product's page. Its tracker timers are the product's and nothing in the environment can
// change them: only vite.test-page.config.ts, which the test page's build names explicitly,
// shortens them.
export default defineConfig({
  base: "/",
  plugins: [react(), packedIconSheet(), dashboardMarkup()],
  define: {
    __KORVEL_PLATFORM_BASE_URL__: JSON.stringify(platformBaseUrl),
    __KORVEL_APP_SIGNATURE_SUFFIX__: JSON.stringify(appSignatureSuffix),
    __KORVEL_TRACKING_OVERRIDES__: "{}",
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // The page has a single entry and no dynamic imports, so it builds to one script and one
    // style sheet; the web view supports module preloading natively.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      // The shell's own page for a platform page that could not be loaded; it shares no code
      // with the dashboard, so the dashboard still builds to one script and one style sheet.
      input: { index: "index.html", offline: "offline.html" },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/testing/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "*.test.ts"],
    // Rendering the whole dashboard in jsdom takes seconds on a busy two-core machine (CI runs
    // the native tests beside these); the limit only has to catch a hang.
    testTimeout: 30_000,
  },
});
