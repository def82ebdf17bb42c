// What a browser check of the built page needs around it: the page folder served on loopback,
// the icon sheet answered from its npm package, a double of the shell's command bridge, and
// waits for the page to settle.
//
// Inputs (environment):
//   KORVEL_PAGE_DIR        built page folder (default: dist, relative to ui/)
//   KORVEL_SCREENSHOT_DIR  where screenshots go (default: ../build/page-screenshots, relative to ui/)
//   KORVEL_CHROMIUM        browser executable (default: /usr/bin/chromium)

import { createReadStream } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const PAGE_DIR = path.resolve(UI_DIR, process.env.KORVEL_PAGE_DIR || "dist");
export const SCREENSHOT_DIR = path.resolve(
  UI_DIR,
  process.env.KORVEL_SCREENSHOT_DIR || "../build/page-screenshots",
);
export const CHROMIUM = process.env.KORVEL_CHROMIUM || "/usr/bin/chromium";

// The icon sheet's public address; here it is answered from the npm package of the same version.
const ICON_CDN_PREFIX = "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/";
const ICON_PACKAGE_DIR = path.join(UI_DIR, "node_modules/@fortawesome/fontawesome-free");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
};

function contentTypeOf(file) {
  return CONTENT_TYPES[path.extname(file).toLowerCase()] || "application/octet-stream";
}

export const DEVICE_INFO = {
  device_id: "3f2a9c4e-7b1d-4e8a-9f63-2c5d8e1a4b70",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

/** A stored record with a recent last sync, so the tracker starts no sync during a check. */
export function makeTimeRecord() {
  const now = Math.floor(Date.now() / 1000);
  return {
    device_id: DEVICE_INFO.device_id,
    sessions: [{ start_time: now - 3000, end_time: now - 2250, duration: 750 }],
    last_sync: now - 3600,
    total_unsync_time: 750,
  };
}

export async function fileIfPresent(file) {
  try {
    return (await stat(file)).isFile() ? file : null;
  } catch {
    return null;
  }
}

/** Serves `rootDir` on a loopback port; unknown paths are answered with index.html. */
export function startPageServer(rootDir = PAGE_DIR) {
  const indexFile = path.join(rootDir, "index.html");
  const server = createServer(async (request, response) => {
    try {
      const { pathname } = new URL(request.url, "http://127.0.0.1");
      const candidate = path.resolve(rootDir, "." + decodeURIComponent(pathname));
      const inside = candidate.startsWith(rootDir + path.sep);
      const file = (inside && (await fileIfPresent(candidate))) || indexFile;
      response.writeHead(200, { "Content-Type": contentTypeOf(file), "Cache-Control": "no-store" });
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

export function closeServer(server) {
  return new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
}

/** Lets the page's own origin through, answers the icon sheet locally, refuses the rest. */
export async function routeNetwork(context, pageOrigin) {
  await context.route("**/*", async (route) => {
    const url = route.request().url();
    if (url.startsWith(pageOrigin + "/")) return route.continue();
    if (url.startsWith(ICON_CDN_PREFIX)) {
      const relative = new URL(url).pathname.slice(new URL(ICON_CDN_PREFIX).pathname.length);
      const allowed = /^(css\/all\.min\.css|webfonts\/[\w.-]+)$/.test(relative);
      const file = allowed && (await fileIfPresent(path.join(ICON_PACKAGE_DIR, relative)));
      if (file)
        return route.fulfill({
          status: 200,
          contentType: contentTypeOf(file),
          headers: { "Access-Control-Allow-Origin": "*" },
          body: await readFile(file),
        });
    }
    return route.abort("blockedbyclient");
  });
}

// Runs in the page before its own script: takes every command the way the shell's isolated world
// does (cancelling the event while it is dispatched) and answers it a moment later. A check can
// line up answers of its own per command in `window.__bridgeAnswers` ({ value } or { error },
// with `delayMs`), taken in order; `window.__bridgeCalls` counts the calls per command.
function installBridgeDouble({ deviceInfo, timeRecord }) {
  const reply = (message) =>
    window.dispatchEvent(new CustomEvent("korvel:reply", { detail: JSON.stringify(message) }));
  window.__bridgeAnswers = {};
  window.__bridgeCalls = {};
  window.addEventListener("korvel:invoke", (event) => {
    event.preventDefault();
    const call = JSON.parse(event.detail);
    window.__bridgeCalls[call.cmd] = (window.__bridgeCalls[call.cmd] ?? 0) + 1;
    const scripted = window.__bridgeAnswers[call.cmd]?.shift();
    if (scripted) {
      const message =
        "error" in scripted
          ? { id: call.id, ok: false, error: scripted.error }
          : { id: call.id, ok: true, value: scripted.value };
      setTimeout(() => reply(message), scripted.delayMs ?? 5);
      return;
    }
    const answers = { get_device_info: deviceInfo, load_local_time_data: timeRecord };
    const value = Object.hasOwn(answers, call.cmd) ? answers[call.cmd] : null;
    setTimeout(() => reply({ id: call.id, ok: true, value }), 5);
  });
}

/**
 * A new context at the given size (further options go to newContext) whose page shows the
 * dashboard with its entry animations finished. Page errors are collected in `pageErrors`.
 */
export async function openDashboard(browser, pageOrigin, viewport, options = {}) {
  const context = await browser.newContext({ viewport, ...options });
  await routeNetwork(context, pageOrigin);
  await context.addInitScript(installBridgeDouble, {
    deviceInfo: DEVICE_INFO,
    timeRecord: makeTimeRecord(),
  });
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(pageOrigin + "/");
  await page.waitForSelector(".dashboard-main");
  await page.evaluate(() => document.fonts.ready);
  await waitForEntryAnimations(page);
  return { context, page, pageErrors };
}

// Entry animations have a delay and a finite length; the endless ones (particles, pulse, blink)
// are left running.
export async function waitForEntryAnimations(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}
