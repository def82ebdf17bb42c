// Loads the built dashboard page in Chromium at desktop and narrow widths, takes screenshots and
// checks what the style sheet's layout rules promise (breakpoint, user buttons, grids).
//
// Inputs (environment):
//   KORVEL_PAGE_DIR        built page folder (default: dist, relative to ui/)
//   KORVEL_SCREENSHOT_DIR  where the screenshots go (default: ../build/page-screenshots, relative to ui/)
//   KORVEL_CHROMIUM        browser executable (default: /usr/bin/chromium)
// Relative folder paths are taken from ui/.
// Exits non-zero with one line per failed check.

import { createReadStream } from "node:fs";
import { mkdir, readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const PAGE_DIR = path.resolve(UI_DIR, process.env.KORVEL_PAGE_DIR || "dist");
const SCREENSHOT_DIR = path.resolve(
  UI_DIR,
  process.env.KORVEL_SCREENSHOT_DIR || "../build/page-screenshots",
);
const CHROMIUM = process.env.KORVEL_CHROMIUM || "/usr/bin/chromium";

// The icon sheet is fetched from the CDN at run time; here it comes from the npm package of the
// same version, so the integrity digest in index.html is checked against the real file.
const ICON_CDN_PREFIX = "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/";
const ICON_PACKAGE_DIR = path.join(UI_DIR, "node_modules/@fortawesome/fontawesome-free");
const ICON_FONT_FAMILY = "Font Awesome 6 Free";

const WAIT_MS = 15_000;
const TOLERANCE_PX = 1.5;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
};

function contentTypeOf(file) {
  return CONTENT_TYPES[path.extname(file).toLowerCase()] || "application/octet-stream";
}

const DEVICE_INFO = {
  device_id: "3f2a9c4e-7b1d-4e8a-9f63-2c5d8e1a4b70",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

function makeTimeRecord() {
  const now = Math.floor(Date.now() / 1000);
  // A recent last sync keeps the tracker from starting a sync during the check.
  return {
    device_id: DEVICE_INFO.device_id,
    sessions: [
      { start_time: now - 7200, end_time: now - 5400, duration: 1800 },
      { start_time: now - 3000, end_time: now - 2250, duration: 750 },
    ],
    last_sync: now - 3600,
    total_unsync_time: 2550,
  };
}

// One row per window size; the flags say which layout checks apply at that size.
const VIEWPORT_CASES = [
  {
    width: 1600,
    height: 1000,
    narrow: false,
    statsInOneRow: true,
    minTileColumn: 320,
    minSubjectColumn: 300,
    hoverLift: true,
    panelShot: true,
  },
  { width: 769, height: 900, narrow: false, minTileColumn: 320 },
  { width: 768, height: 900, narrow: true, singleColumnLists: true },
  { width: 480, height: 860, narrow: true, singleColumnLists: true, panelShot: true },
];

// ---------------------------------------------------------------------------------------------
// Page server: the page folder on loopback, unknown paths answered with index.html.

async function fileIfPresent(file) {
  try {
    return (await stat(file)).isFile() ? file : null;
  } catch {
    return null;
  }
}

function startPageServer(rootDir) {
  const indexFile = path.join(rootDir, "index.html");
  const server = createServer(async (request, response) => {
    try {
      if (request.method !== "GET" && request.method !== "HEAD") {
        response.writeHead(405).end();
        return;
      }
      const { pathname } = new URL(request.url, "http://127.0.0.1");
      const candidate = path.resolve(rootDir, "." + decodeURIComponent(pathname));
      const inside = candidate.startsWith(rootDir + path.sep);
      const file = (inside && (await fileIfPresent(candidate))) || indexFile;
      response.writeHead(200, { "Content-Type": contentTypeOf(file), "Cache-Control": "no-store" });
      if (request.method === "HEAD") response.end();
      else
        createReadStream(file)
          .on("error", () => response.destroy())
          .pipe(response);
    } catch {
      if (!response.headersSent) response.writeHead(400);
      response.end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
}

// ---------------------------------------------------------------------------------------------
// Browser side: network routing, bridge double, waits.

async function routeNetwork(context, pageOrigin, blockedRequests) {
  await context.route("**/*", async (route) => {
    const url = route.request().url();
    if (url.startsWith(pageOrigin + "/")) {
      await route.continue();
      return;
    }
    if (url.startsWith(ICON_CDN_PREFIX)) {
      const relative = new URL(url).pathname.slice(new URL(ICON_CDN_PREFIX).pathname.length);
      const allowed = /^(css\/all\.min\.css|webfonts\/[\w.-]+)$/.test(relative);
      const file = allowed && (await fileIfPresent(path.join(ICON_PACKAGE_DIR, relative)));
      if (file) {
        await route.fulfill({
          status: 200,
          contentType: contentTypeOf(file),
          headers: { "Access-Control-Allow-Origin": "*" },
          body: await readFile(file),
        });
        return;
      }
    }
    blockedRequests.add(url);
    await route.abort("blockedbyclient");
  });
}

// Runs in the page before its own script: takes every command the way the shell's isolated world
// does (cancelling the event while it is dispatched) and answers it a moment later.
function installBridgeDouble({ deviceInfo, timeRecord }) {
  window.__korvelCommands = [];
  const reply = (message) =>
    window.dispatchEvent(new CustomEvent("korvel:reply", { detail: JSON.stringify(message) }));

  window.addEventListener("korvel:invoke", (event) => {
    event.preventDefault();
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    window.__korvelCommands.push(call.cmd);
    const answers = {
      get_device_info: deviceInfo,
      load_local_time_data: timeRecord,
      save_local_time_data: null,
    };
    const value = Object.hasOwn(answers, call.cmd) ? answers[call.cmd] : null;
    setTimeout(() => {
      if (typeof call.id !== "number") reply({ id: call.id, ok: false, error: "Malformed call" });
      else reply({ id: call.id, ok: true, value });
    }, 5);
  });
}

// Entry animations have a delay and a finite length; the endless ones (particles, pulse, blink)
// are left running.
async function waitForEntryAnimations(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

// ---------------------------------------------------------------------------------------------
// Measurements: everything the checks need, read in the page in one go.

function measureLayout() {
  const shown = (element) =>
    element !== null &&
    getComputedStyle(element).display !== "none" &&
    element.getBoundingClientRect().width > 0;
  const tracks = (element) =>
    element ? getComputedStyle(element).gridTemplateColumns.split(" ").map(Number.parseFloat) : [];

  const quickStats = document.querySelector(".quick-stats");
  const iconLink = document.querySelector('link[href*="font-awesome"]');
  const icon = document.querySelector("i.fas");
  const iconFaces = [...document.fonts].filter(
    (face) => face.family.replace(/["']/g, "") === "Font Awesome 6 Free",
  );

  return {
    userButtons: {
      desktop: shown(document.querySelector(".desktop-user-icon")),
      mobile: shown(document.querySelector(".mobile-profile")),
    },
    particlesShown: shown(document.querySelector(".particles")),
    greetingShown: shown(document.querySelector(".header-actions > :first-child")),
    statCards: [...document.querySelectorAll(".stat-card")].map((card) => {
      const rect = card.getBoundingClientRect();
      return { top: rect.top, width: rect.width };
    }),
    quickStats: quickStats && {
      width: quickStats.getBoundingClientRect().width,
      gap: Number.parseFloat(getComputedStyle(quickStats).columnGap) || 0,
    },
    tileColumns: tracks(document.querySelector(".courses-grid")),
    subjectColumns: tracks(document.querySelector(".activity-section .section-header + *")),
    iconSheet: {
      linked: iconLink !== null,
      loaded: iconLink?.sheet != null,
      iconFontFamily: icon ? getComputedStyle(icon).fontFamily : null,
      facesLoaded: iconFaces.filter((face) => face.status === "loaded").length,
      fontCheck: document.fonts.check(`900 16px "Font Awesome 6 Free"`),
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Checks: each returns a list of failure texts (empty when the case passes).

const near = (a, b, tolerance = TOLERANCE_PX) => Math.abs(a - b) <= tolerance;
const px = (values) => values.map((value) => value.toFixed(1)).join(", ");

function checkIconSheet({ iconSheet }) {
  const failures = [];
  if (!iconSheet.linked) failures.push("the page has no link to the icon style sheet");
  else if (!iconSheet.loaded)
    failures.push(
      "the icon style sheet did not load (refused by its integrity digest or not served)",
    );
  if (!iconSheet.iconFontFamily?.includes(ICON_FONT_FAMILY))
    failures.push(
      `an i.fas icon uses font "${iconSheet.iconFontFamily}", not "${ICON_FONT_FAMILY}"`,
    );
  if (iconSheet.facesLoaded === 0 || !iconSheet.fontCheck)
    failures.push(`document.fonts reports no loaded "${ICON_FONT_FAMILY}" face`);
  return failures;
}

function checkHeader(viewport, layout) {
  const failures = [];
  const { desktop, mobile } = layout.userButtons;
  const expected = viewport.narrow
    ? { desktop: false, mobile: true }
    : { desktop: true, mobile: false };
  if (desktop !== expected.desktop || mobile !== expected.mobile)
    failures.push(
      `expected only the ${viewport.narrow ? ".mobile-profile" : ".desktop-user-icon"} user button ` +
        `to be shown, found .desktop-user-icon ${desktop ? "shown" : "hidden"} and ` +
        `.mobile-profile ${mobile ? "shown" : "hidden"}`,
    );
  if (layout.particlesShown === viewport.narrow)
    failures.push(`the particle layer is ${viewport.narrow ? "shown" : "hidden"}`);
  if (layout.greetingShown === viewport.narrow)
    failures.push(`the greeting block is ${viewport.narrow ? "shown" : "hidden"}`);
  return failures;
}

function checkStatsRow(layout) {
  const cards = layout.statCards;
  if (cards.length !== 4) return [`expected 4 .stat-card elements, found ${cards.length}`];
  if (!layout.quickStats) return ["no .quick-stats container"];
  const failures = [];
  if (!cards.every((card) => near(card.top, cards[0].top)))
    failures.push(`the statistics cards are not in one row (tops ${px(cards.map((c) => c.top))})`);
  const widths = cards.map((card) => card.width);
  if (!widths.every((width) => near(width, widths[0])))
    failures.push(`the statistics cards differ in width (${px(widths)})`);
  const used = widths.reduce((sum, width) => sum + width, 0) + 3 * layout.quickStats.gap;
  if (!near(used, layout.quickStats.width, 2))
    failures.push(
      `the statistics cards do not fill .quick-stats: cards + gaps = ${used.toFixed(1)} px, ` +
        `container ${layout.quickStats.width.toFixed(1)} px`,
    );
  return failures;
}

function checkMinColumns(name, columns, minimum) {
  if (columns.length === 0 || columns.some(Number.isNaN))
    return [`${name} has no measurable grid columns`];
  if (columns.some((width) => width < minimum - 0.5))
    return [`${name} has a column narrower than ${minimum} px (${px(columns)})`];
  return [];
}

function checkSingleColumn(name, columns) {
  return columns.length === 1
    ? []
    : [`${name} should be one column, has ${columns.length} (${px(columns)})`];
}

function checkLayout(viewport, layout) {
  const failures = [...checkIconSheet(layout), ...checkHeader(viewport, layout)];
  if (viewport.statsInOneRow) failures.push(...checkStatsRow(layout));
  if (viewport.minTileColumn)
    failures.push(...checkMinColumns(".courses-grid", layout.tileColumns, viewport.minTileColumn));
  if (viewport.minSubjectColumn)
    failures.push(
      ...checkMinColumns("the subject grid", layout.subjectColumns, viewport.minSubjectColumn),
    );
  if (viewport.singleColumnLists) {
    failures.push(...checkSingleColumn(".courses-grid", layout.tileColumns));
    failures.push(...checkSingleColumn("the subject grid", layout.subjectColumns));
  }
  return failures;
}

// The statistics cards keep their entry animation's fill; the hover lift must still win over it.
async function checkHoverLift(page) {
  const card = page.locator(".stat-card").first();
  const before = await card.boundingBox();
  await card.hover();
  // The lift is a .3s transition: give it time to arrive, then read where the card ended up.
  await page
    .waitForFunction(
      (restingY) => {
        const y = document.querySelector(".stat-card").getBoundingClientRect().y;
        return Math.abs(restingY - y - 5) <= 1;
      },
      before.y,
      { timeout: 3000 },
    )
    .catch(() => undefined);
  const after = await card.boundingBox();
  await page.mouse.move(1, 1);
  const lift = before.y - after.y;
  return near(lift, 5, 1)
    ? []
    : [`a hovered .stat-card should rise by 5 px, it moved by ${lift.toFixed(1)} px`];
}

// ---------------------------------------------------------------------------------------------

async function runCase(browser, pageOrigin, viewport) {
  const label = `${viewport.width}x${viewport.height}`;
  const context = await browser.newContext({
    viewport: { width: viewport.width, height: viewport.height },
  });
  const blockedRequests = new Set();
  const pageErrors = [];
  try {
    await routeNetwork(context, pageOrigin, blockedRequests);
    await context.addInitScript(installBridgeDouble, {
      deviceInfo: DEVICE_INFO,
      timeRecord: makeTimeRecord(),
    });
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.on("pageerror", (error) => pageErrors.push(error.message));

    await page.goto(pageOrigin + "/");
    await page.waitForSelector(".dashboard-main");
    await page.evaluate(() => document.fonts.ready);
    await waitForEntryAnimations(page);

    const shot = path.join(SCREENSHOT_DIR, `dashboard-${viewport.width}.png`);
    await page.screenshot({ path: shot });
    const shots = [shot];

    const failures = checkLayout(viewport, await page.evaluate(measureLayout));
    if (viewport.hoverLift) failures.push(...(await checkHoverLift(page)));

    if (viewport.panelShot) {
      await page.click(".device-info-icon");
      await page.waitForSelector(".device-info-content");
      await waitForEntryAnimations(page);
      const panelShot = path.join(SCREENSHOT_DIR, `device-panel-${viewport.width}.png`);
      await page.screenshot({ path: panelShot });
      shots.push(panelShot);
    }

    failures.push(...pageErrors.map((message) => `page error: ${message}`));
    for (const url of blockedRequests) console.log(`  [${label}] note: blocked request ${url}`);
    return { label, failures, shots };
  } finally {
    await context.close();
  }
}

/**
 * The document as it arrives, before the page script has run (scripts off): it already shows the
 * dashboard on the dark ground, styled: the header with its brand, the cards and the bottom
 * navigation, the cards beginning their entrance, nothing white or empty in its place.
 */
async function checkFirstView(browser, pageOrigin) {
  const viewport = { width: 1600, height: 1000 };
  const context = await browser.newContext({ viewport, javaScriptEnabled: false });
  const failures = [];
  try {
    await routeNetwork(context, pageOrigin, new Set());
    const page = await context.newPage();
    await page.goto(pageOrigin + "/", { waitUntil: "load" });
    const view = await page.evaluate(() => {
      const brand = document.querySelector("#root .app-header .brand-text h1");
      const box = (element) => element?.getBoundingClientRect().toJSON() ?? null;
      const cards = Array.from(document.querySelectorAll("#root .stat-card, #root .course-card"));
      return {
        brand: brand?.textContent ?? null,
        brandColor: brand ? getComputedStyle(brand).color : null,
        brandBox: box(brand),
        cards: cards.length,
        cardAnimations: [...new Set(cards.map((card) => getComputedStyle(card).animationName))],
        navItems: document.querySelectorAll("#root .bottom-navigation .nav-item").length,
        startupText: document.body.textContent.includes("Initializing secure app..."),
        ground: getComputedStyle(document.querySelector(".premium-app") ?? document.body)
          .backgroundImage,
        bodyGround: getComputedStyle(document.body).backgroundColor,
      };
    });
    const shot = path.join(SCREENSHOT_DIR, "first-view-no-script.png");
    await page.screenshot({ path: shot });
    if (view.brand !== "Korvel")
      failures.push(`the document's header shows ${JSON.stringify(view.brand)}, not the brand`);
    if (view.brandColor !== "rgb(255, 255, 255)")
      failures.push(`the brand is ${view.brandColor}, not white on the dark ground`);
    if (!view.brandBox || view.brandBox.y > 100 || view.brandBox.height === 0)
      failures.push(`the brand is not laid out in the header (${JSON.stringify(view.brandBox)})`);
    if (view.bodyGround !== "rgb(10, 11, 30)")
      failures.push(`the page ground is ${view.bodyGround}, not the dark #0a0b1e`);
    if (!view.ground.includes("gradient"))
      failures.push(`the dashboard has no gradient ground (${view.ground})`);
    if (view.cards === 0 || view.cardAnimations.join() !== "fadeInUp")
      failures.push(`the cards are missing or not entering (${JSON.stringify(view)})`);
    if (view.navItems === 0) failures.push("the bottom navigation is missing");
    if (view.startupText) failures.push("the document still shows the start-up text");
    return { label: "first view, no script", failures, shots: [shot] };
  } finally {
    await context.close();
  }
}

async function main() {
  if (!(await fileIfPresent(path.join(PAGE_DIR, "index.html"))))
    throw new Error(`no built page at ${PAGE_DIR} (index.html missing); build the page first`);
  await mkdir(SCREENSHOT_DIR, { recursive: true });

  let server;
  let browser;
  let failed = 0;
  try {
    server = await startPageServer(PAGE_DIR);
    const pageOrigin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({ executablePath: CHROMIUM });

    for (const viewport of VIEWPORT_CASES) {
      const { label, failures, shots } = await runCase(browser, pageOrigin, viewport);
      for (const failure of failures) console.error(`FAIL [${label}] ${failure}`);
      if (failures.length === 0) console.log(`ok   [${label}] layout checks passed`);
      for (const shot of shots) console.log(`     [${label}] screenshot ${shot}`);
      failed += failures.length;
    }
    const first = await checkFirstView(browser, pageOrigin);
    for (const failure of first.failures) console.error(`FAIL [${first.label}] ${failure}`);
    if (first.failures.length === 0) console.log(`ok   [${first.label}] the dashboard shows`);
    for (const shot of first.shots) console.log(`     [${first.label}] screenshot ${shot}`);
    failed += first.failures.length;
  } finally {
    await browser?.close();
    if (server) await closeServer(server);
  }

  if (failed > 0) {
    console.error(`${failed} layout check(s) failed`);
    process.exitCode = 1;
  } else {
    console.log("all layout checks passed");
  }
}

main().catch((error) => {
  console.error(`FAIL ${error instanceof Error ? error.message : error}`);
  process.exitCode = 1;
});
