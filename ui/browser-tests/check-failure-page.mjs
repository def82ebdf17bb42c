// The failure page (offline.html) in Chromium, as the shell opens it for a platform page that
// could not be loaded:
//   - axe-core: no critical, serious or moderate violation;
//   - the first action ("Try again") has the focus at load, Tab moves to "Back to the dashboard",
//     and Enter on it goes to the dashboard through the return marker;
//   - markup in the failed address is shown as text.
// Saves a screenshot in the screenshot folder. Exits non-zero with one FAIL line per failed
// check. Inputs: see harness.mjs; KORVEL_PLATFORM_BASE_URL as for the page build.

import { createRequire } from "node:module";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { chromium } from "playwright-core";
import {
  CHROMIUM,
  SCREENSHOT_DIR,
  closeServer,
  routeNetwork,
  startPageServer,
} from "./harness.mjs";

const AXE_SOURCE = createRequire(import.meta.url)("axe-core").source;
const BLOCKING_IMPACTS = ["critical", "serious", "moderate"];
const PLATFORM_BASE_URL = process.env.KORVEL_PLATFORM_BASE_URL || "https://learn.korvel.example";
// As the shell opens the page: the failed address up to its path in the query, its own query
// (which carries the device's identity) in the page's fragment, kept for "Try again" only.
const FAILED_PAGE = PLATFORM_BASE_URL + '/exam/"><img src=x onerror=alert(1)>';
const FAILED_QUERY = "?deviceId=0f9c2f4e&userToken=secret-token&cat=2";

const failures = [];
const server = await startPageServer();
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: CHROMIUM });
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 800 } });
  await routeNetwork(context, origin);
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  const query = new URLSearchParams({ url: FAILED_PAGE, reason: "refused" });
  await page.goto(`${origin}/offline.html?${query}#${encodeURIComponent(FAILED_QUERY)}`);
  await page.waitForSelector("h1");

  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ["violations"] });
    return results.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length }));
  });
  for (const v of violations) {
    console.log(`axe      ${v.impact} ${v.id}: ${v.nodes} node(s)`);
    if (BLOCKING_IMPACTS.includes(v.impact)) failures.push(`axe ${v.impact} violation ${v.id}`);
  }

  const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
  if ((await focused()) !== "Try again") failures.push(`focus at load on "${await focused()}"`);
  const alertText = await page.getByRole("alert").textContent();
  const failed = new URL(FAILED_PAGE);
  if (!alertText.includes(failed.host + failed.pathname))
    failures.push(`the alert lacks the address: ${alertText}`);
  const pageText = await page.locator("body").innerText();
  for (const secret of ["deviceId", "secret-token", "?"]) {
    if (pageText.includes(secret)) failures.push(`the page shows "${secret}" of the query`);
  }
  if ((await page.locator("img").count()) !== 0) failures.push("markup in the address was run");

  await mkdir(SCREENSHOT_DIR, { recursive: true });
  const screenshot = path.join(SCREENSHOT_DIR, "failure-page.png");
  await page.screenshot({ path: screenshot });
  console.log(`screenshot ${screenshot}`);

  await page.keyboard.press("Tab");
  if ((await focused()) !== "Back to the dashboard")
    failures.push(`Tab went to "${await focused()}"`);
  // The dashboard drops the marker from its address at once; the request shows where it went.
  const returned = page
    .waitForRequest((request) => request.isNavigationRequest(), { timeout: 5000 })
    .then((request) => request.url())
    .catch(() => "nowhere");
  await page.keyboard.press("Enter");
  const target = await returned;
  if (target !== `${origin}/?return=true`) failures.push(`Enter went to ${target}`);
  await context.close();
} finally {
  await browser.close();
  await closeServer(server);
}

for (const failure of failures) console.log(`FAIL ${failure}`);
console.log(failures.length === 0 ? "failure page: all checks passed" : "failure page: failed");
process.exit(failures.length === 0 ? 0 : 1);
