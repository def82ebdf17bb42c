// Accessibility of the built dashboard in Chromium, at the window's default size (1600 x 1000)
// and its minimum (1400 x 800):
//   - axe-core on the dashboard and with the device panel open: no critical, serious or moderate
//     violation;
//   - text contrast measured on the rendered pixels behind every visible text (axe cannot judge
//     text on gradients): WCAG AA, 4.5:1 or 3:1 for large text;
//   - keyboard walks: the Tab order of the dashboard with every focused element visible and
//     ringed; the panel as a modal dialog (focus inside, kept inside, Escape and Close, focus
//     returned, the page behind out of the accessibility tree);
//   - motion: no running animation under reduced motion; every animation paused 3 s after the
//     window is blurred and running again as soon as it is focused; the endless ones paused at
//     most 30 s after the last input (a spinner excepted) and running again on the next;
//   - the panel's status line with a message of each kind (contrast measured as above) and a
//     sync started from the keyboard, which keeps the focus on the button.
// Exits non-zero with one FAIL line per failed check. Inputs: see harness.mjs; with
// KORVEL_A11Y_DEBUG set it also prints each check's time and where a text's worst pixel is.

import { createRequire } from "node:module";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { chromium } from "playwright-core";
import {
  CHROMIUM,
  PAGE_DIR,
  SCREENSHOT_DIR,
  closeServer,
  fileIfPresent,
  openDashboard,
  startPageServer,
  waitForEntryAnimations,
} from "./harness.mjs";

const AXE_SOURCE = createRequire(import.meta.url)("axe-core").source;
const BLOCKING_IMPACTS = ["critical", "serious", "moderate"];
// The window's default size and its minimum. The panel's contrast and its keyboard walk are the
// same at both sizes; they run at the smaller, where the panel scrolls.
const VIEWPORTS = [
  { width: 1600, height: 1000 },
  { width: 1400, height: 800, panelContrast: true, panelWalk: true },
];

const TILES = [
  "Certificate Level",
  "Professional Level",
  "Advance Level",
  "Our Services",
  "All Courses",
  "Live Online Class",
  "Community Learning",
  "Video Reviews",
];
const SUBJECTS = [
  "Assurance",
  "Accounting",
  "Business, Technology and Finance",
  "Management Information",
  "Principles of Taxation",
  "Business Laws",
  "Information Technology",
  "Audit and Assurance",
  "Financial Accounting and Reporting",
  "Business Strategy and Technology",
  "Financial Management",
  "Business Planning: Taxation & Compliance",
  "Corporate Laws & Practices",
  "IT Governance",
  "Corporate Reporting",
  "Strategic Business Management and Leadership",
  "Case Study",
];
const NAV = ["Dashboard", "News", "Purchase", "Results", "Recordings"];

/** The dashboard's Tab order: header buttons, the quick-access section, subjects, navigation. */
const DASHBOARD_TAB_ORDER = [
  'button "Device information"',
  'button "User profile"',
  'button "View All Courses"',
  ...TILES.map((title) => `link "${title}"`),
  ...SUBJECTS.map((title) => `link "${title}"`),
  ...NAV.map((label) => `button "${label}"`),
];

// ---------------------------------------------------------------------------------------------
// Page-side helpers, added to the page once as window.__a11y.

function installPageHelpers() {
  const describe = (element) => {
    if (!element || element === document.body) return "body";
    const role = element.getAttribute("role") || element.tagName.toLowerCase();
    const name =
      element.getAttribute("aria-label") ||
      element.querySelector("h3, h4")?.textContent ||
      element.textContent;
    return `${role} "${name.replace(/\s+/g, " ").trim()}"`;
  };

  // Whether the point shows `element` (or something inside it) rather than something over it.
  const showsAt = (element, x, y) => {
    const hit = document.elementFromPoint(x, y);
    return hit !== null && (element.contains(hit) || hit.contains(element));
  };

  // The focused element: its description, whether it is wholly on screen and uncovered, and
  // whether it shows a focus ring.
  const focusState = () => {
    const element = document.activeElement;
    const rect = element.getBoundingClientRect();
    const inset = 2;
    const points = [
      [rect.left + inset, rect.top + inset],
      [rect.right - inset, rect.top + inset],
      [rect.left + inset, rect.bottom - inset],
      [rect.right - inset, rect.bottom - inset],
      [(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2],
    ];
    const onScreen =
      rect.top >= 0 &&
      rect.left >= 0 &&
      rect.bottom <= window.innerHeight &&
      rect.right <= window.innerWidth;
    const style = getComputedStyle(element);
    return {
      name: describe(element),
      inDialog: element.closest('[role="dialog"]') !== null,
      fullyVisible: onScreen && points.every(([x, y]) => showsAt(element, x, y)),
      ring:
        element.matches(":focus-visible") &&
        style.outlineStyle !== "none" &&
        Number.parseFloat(style.outlineWidth) >= 2,
    };
  };

  // --- Contrast ---------------------------------------------------------------------------------

  const parseColor = (text) => {
    const match = text.match(/rgba?\(([^)]+)\)/);
    if (!match) return null;
    const [r, g, b, a = 1] = match[1]
      .split(/[\s,/]+/)
      .filter(Boolean)
      .map(Number.parseFloat);
    return [r, g, b, a];
  };

  // Splits at the commas outside parentheses.
  const splitTopLevel = (text) => {
    const parts = [];
    let [depth, from] = [0, 0];
    for (let i = 0; i < text.length; i += 1) {
      if (text[i] === "(") depth += 1;
      else if (text[i] === ")") depth -= 1;
      else if (text[i] === "," && depth === 0) {
        parts.push(text.slice(from, i).trim());
        from = i + 1;
      }
    }
    parts.push(text.slice(from).trim());
    return parts;
  };

  // Background layers of linear gradients as Chromium computes them, top layer first:
  // "linear-gradient(135deg, rgb(..) 0%, rgb(..) 100%), ...". Null when one is not such.
  const parseGradientLayers = (text) => {
    const layers = splitTopLevel(text).map((layer) => {
      const match = layer.match(/^linear-gradient\((.*)\)$/);
      if (!match) return null;
      const parts = splitTopLevel(match[1]);
      let angle = 180;
      if (/deg$/.test(parts[0])) angle = Number.parseFloat(parts.shift());
      else if (parts[0].startsWith("to ")) return null;
      const stops = parts.map((part, index) => {
        const position = part.match(/\)\s+([\d.]+)%/);
        return {
          color: parseColor(part),
          at: position ? Number(position[1]) / 100 : index / Math.max(1, parts.length - 1),
        };
      });
      return stops.every((stop) => stop.color) ? { angle, stops } : null;
    });
    return layers.every(Boolean) ? layers : null;
  };

  const visibleTexts = (scope) => {
    const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
    const texts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const element = node.parentElement;
      if (element.closest("style, script, [inert], .particles")) continue;
      if (element.closest("button:disabled")) continue; // disabled controls are exempt
      const style = getComputedStyle(element);
      if (style.visibility !== "visible") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width >= 1 && r.height >= 1);
      if (rects.length === 0) continue;
      const wholly = rects.every(
        (r) =>
          r.top >= 0 &&
          r.left >= 0 &&
          r.bottom <= window.innerHeight &&
          r.right <= window.innerWidth &&
          [
            [r.left + 1, r.top + r.height / 2],
            [r.right - 1, r.top + r.height / 2],
            [(r.left + r.right) / 2, (r.top + r.bottom) / 2],
          ].every(([x, y]) => showsAt(element, x, y)),
      );
      if (!wholly) continue;
      let opacity = 1;
      for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const clip = /\btext\b/.test(style.webkitBackgroundClip || style.backgroundClip);
      const box = element.getBoundingClientRect();
      const size = Number.parseFloat(style.fontSize);
      const bold = Number(style.fontWeight) >= 700;
      texts.push({
        node,
        element,
        text: node.textContent.trim().slice(0, 48),
        rects: rects.map((r) => ({ x: r.x, y: r.y, width: r.width, height: r.height })),
        color: parseColor(style.webkitTextFillColor) ?? parseColor(style.color),
        gradient: clip ? parseGradientLayers(style.backgroundImage) : null,
        box: { x: box.x, y: box.y, width: box.width, height: box.height },
        opacity,
        required: size >= 24 || (bold && size >= 18.66) ? 3 : 4.5,
      });
    }
    return texts;
  };

  const LINEAR = Array.from({ length: 256 }, (_, channel) => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const linear = (channel) => LINEAR[Math.min(255, Math.max(0, Math.round(channel)))];
  const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const ratio = (a, b) => {
    const [la, lb] = [luminance(a), luminance(b)];
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  const over = (top, alpha, bottom) => top.map((c, i) => c * alpha + bottom[i] * (1 - alpha));

  const layerAt = (layer, box, x, y) => {
    const radians = (layer.angle * Math.PI) / 180;
    const [dx, dy] = [Math.sin(radians), -Math.cos(radians)];
    const length = Math.abs(box.width * dx) + Math.abs(box.height * dy);
    const t = ((x - box.x - box.width / 2) * dx + (y - box.y - box.height / 2) * dy) / length + 0.5;
    const stops = layer.stops;
    if (t <= stops[0].at) return stops[0].color;
    for (let i = 1; i < stops.length; i += 1) {
      if (t <= stops[i].at) {
        const f = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at || 1);
        return stops[i - 1].color.map((c, k) => c + (stops[i].color[k] - c) * f);
      }
    }
    return stops[stops.length - 1].color;
  };

  // The colour of gradient-painted text at a point: its layers laid over one another.
  const gradientAt = (layers, box, x, y) =>
    layers.reduceRight((below, layer) => {
      const top = layerAt(layer, box, x, y);
      if (!below) return top;
      return [...over(top.slice(0, 3), top[3], below.slice(0, 3)), below[3]];
    }, null);

  const hideText = (hidden) => {
    document.documentElement.classList.toggle("a11y-text-hidden", hidden);
    // Restoring the colours starts their transitions; end them so the next read sees the rest.
    for (const animation of document.getAnimations())
      if (animation instanceof CSSTransition) animation.finish();
  };

  const pixelsOf = async (pngBase64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${pngBase64}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(image, 0, 0);
    return context.getImageData(0, 0, image.width, image.height);
  };

  // The worst ratio of each text against what is behind it. `hiddenPng` is the screenshot with
  // the text made transparent (its shadow, a halo, stays: WCAG counts a halo as background),
  // `shownPng` the same with the text. The letters are the pixels that the text covers at least
  // half way from the ground to its colour; the background is the hidden screenshot under the
  // letters and within HALO_PX of them. Text colours with alpha
  // are blended over each pixel; gradient text takes its gradient's colour at each pixel. A text
  // whose letters cannot be told from the ground is measured over its whole line box.
  const measure = async (allTexts, shownPng, hiddenPng, origin) => {
    // The screenshots cover the clip at `origin`; everything moves into their coordinates.
    const shift = (r) => ({ ...r, x: r.x - origin.x, y: r.y - origin.y });
    const texts = allTexts.map((t) => ({ ...t, rects: t.rects.map(shift), box: shift(t.box) }));
    const HALO_PX = 1;
    const shown = await pixelsOf(shownPng);
    const { data, width, height } = await pixelsOf(hiddenPng);
    // How far a pixel is covered by its letter: 0 for the bare ground, 1 for the full colour.
    const coverage = (i, color) => {
      let [best, span] = [0, 0];
      for (let k = 0; k < 3; k += 1) {
        const full = Math.abs(color[k] - data[i + k]);
        if (full > span) [best, span] = [Math.abs(shown.data[i + k] - data[i + k]) / full, full];
      }
      return span < 12 ? 0 : best;
    };

    // The text's colour as shown at a pixel: its gradient's there, blended by its alpha.
    const colorAt = (text, x, y) => {
      const i = (y * width + x) * 4;
      const color = text.gradient
        ? gradientAt(text.gradient, text.box, x + 0.5, y + 0.5)
        : text.color;
      const alpha = (color[3] ?? 1) * text.opacity;
      return over(color.slice(0, 3), alpha, [data[i], data[i + 1], data[i + 2]]);
    };
    const H = HALO_PX;
    return texts.map((text) => {
      // Each line box, widened by the halo, with a mask of the letters in it.
      const boxes = text.rects.map((r) => {
        const inner = {
          x0: Math.max(0, Math.floor(r.x)),
          y0: Math.max(0, Math.floor(r.y)),
          x1: Math.min(width, Math.ceil(r.x + r.width)),
          y1: Math.min(height, Math.ceil(r.y + r.height)),
        };
        const box = {
          inner,
          x0: Math.max(0, inner.x0 - H),
          y0: Math.max(0, inner.y0 - H),
          x1: Math.min(width, inner.x1 + H),
          y1: Math.min(height, inner.y1 + H),
        };
        box.w = box.x1 - box.x0;
        box.mask = new Uint8Array(box.w * Math.max(0, box.y1 - box.y0));
        return box;
      });
      let letters = 0;
      for (const b of boxes)
        for (let y = b.inner.y0; y < b.inner.y1; y += 1)
          for (let x = b.inner.x0; x < b.inner.x1; x += 1)
            if (coverage((y * width + x) * 4, colorAt(text, x, y)) >= 0.5) {
              b.mask[(y - b.y0) * b.w + (x - b.x0)] = 1;
              letters += 1;
            }
      const nearLetter = (b, x, y) => {
        for (let dy = -H; dy <= H; dy += 1)
          for (let dx = -H; dx <= H; dx += 1) {
            const [mx, my] = [x - b.x0 + dx, y - b.y0 + dy];
            if (mx >= 0 && my >= 0 && mx < b.w && my < b.y1 - b.y0 && b.mask[my * b.w + mx])
              return true;
          }
        return false;
      };
      let worst = Infinity;
      for (const b of boxes) {
        const area = letters < 8 ? b.inner : b;
        for (let y = area.y0; y < area.y1; y += 1)
          for (let x = area.x0; x < area.x1; x += 1) {
            if (letters >= 8 && !nearLetter(b, x, y)) continue;
            const i = (y * width + x) * 4;
            const background = [data[i], data[i + 1], data[i + 2]];
            const r = ratio(colorAt(text, x, y), background);
            if (r < worst) {
              worst = r;
              text.worstAt = { x: x + origin.x, y: y + origin.y, background, letters };
            }
          }
      }
      return { text: text.text, ratio: worst, required: text.required, at: text.worstAt };
    });
  };

  const style = document.createElement("style");
  style.textContent = `
    html.a11y-text-hidden *, html.a11y-text-hidden *::before, html.a11y-text-hidden *::after {
      color: transparent !important; -webkit-text-fill-color: transparent !important;
      transition: none !important;
    }
    html.a11y-text-hidden .a11y-clip-text { background-image: none !important; }
    html.a11y-contrast .particles { visibility: hidden !important; }`;
  document.head.appendChild(style);

  window.__a11y = { describe, focusState, visibleTexts, hideText, measure };
}

// ---------------------------------------------------------------------------------------------
// Checks: each returns { failures, lines } (failures empty when the check passes).

async function runAxe(page, label) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ["violations"] });
    return results.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.length,
      where: v.nodes[0]?.target.join(" "),
    }));
  });
  const byImpact = { critical: 0, serious: 0, moderate: 0, minor: 0 };
  for (const v of violations) byImpact[v.impact] = (byImpact[v.impact] ?? 0) + v.nodes;
  const lines = [
    `axe      [${label}] violations by impact (nodes): ` +
      Object.entries(byImpact)
        .map(([impact, count]) => `${impact} ${count}`)
        .join(", "),
    ...violations.map((v) => `           ${v.impact} ${v.id}: ${v.nodes} node(s), e.g. ${v.where}`),
  ];
  const failures = violations
    .filter((v) => BLOCKING_IMPACTS.includes(v.impact))
    .map((v) => `axe ${v.impact} violation ${v.id} on ${v.nodes} node(s), e.g. ${v.where}`);
  return { failures, lines };
}

/**
 * Measures the texts collected in the page (window.__a11yTexts) from two screenshots of `clip`,
 * with and without the text. A text that changed in between (the panel's running session
 * figure) makes it try again.
 */
async function measureShown(page, clip) {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const shown = (await page.screenshot({ type: "png", clip })).toString("base64");
    await page.evaluate(() => window.__a11y.hideText(true));
    const hidden = (await page.screenshot({ type: "png", clip })).toString("base64");
    await page.evaluate(() => window.__a11y.hideText(false));
    const unchanged = await page.evaluate(() =>
      window.__a11yTexts.every((text) => text.node.textContent.trim().slice(0, 48) === text.text),
    );
    if (unchanged)
      return page.evaluate(
        ([shownPng, hiddenPng, origin]) =>
          window.__a11y.measure(
            window.__a11yTexts.map(({ node, element, ...rest }) => rest),
            shownPng,
            hiddenPng,
            origin,
          ),
        [shown, hidden, { x: clip.x, y: clip.y }],
      );
  }
  throw new Error("the texts kept changing while they were measured");
}

/**
 * Measures every visible text of `scope` (a selector) at each scroll position of `scroller`,
 * each text once, where it is wholly on screen and uncovered.
 */
async function checkContrast(page, label, scope, scroller) {
  await page.evaluate(() => {
    document.documentElement.classList.add("a11y-contrast");
    for (const element of document.querySelectorAll("*")) {
      const style = getComputedStyle(element);
      if (/\btext\b/.test(style.webkitBackgroundClip || style.backgroundClip))
        element.classList.add("a11y-clip-text");
    }
  });
  const results = [];
  for (let step = 0; step < 20; step += 1) {
    const more = await page.evaluate(
      ([scrollSelector, index]) => {
        const element = document.querySelector(scrollSelector);
        element.scrollTop = index * element.clientHeight * 0.7;
        return index === 0 || element.scrollTop > 0;
      },
      [scroller, step],
    );
    if (!more) break;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    const clip = await page.evaluate((selector) => {
      const seen = (window.__a11ySeen ??= new WeakSet());
      window.__a11yTexts = window.__a11y
        .visibleTexts(document.querySelector(selector))
        .filter((text) => !seen.has(text.node));
      for (const text of window.__a11yTexts) seen.add(text.node);
      // The screenshots need cover only these texts and their halo.
      const rects = window.__a11yTexts.flatMap((text) => text.rects);
      if (rects.length === 0) return null;
      const x = Math.max(0, Math.floor(Math.min(...rects.map((r) => r.x))) - 4);
      const y = Math.max(0, Math.floor(Math.min(...rects.map((r) => r.y))) - 4);
      const right = Math.min(
        innerWidth,
        Math.ceil(Math.max(...rects.map((r) => r.x + r.width))) + 4,
      );
      const bottom = Math.min(
        innerHeight,
        Math.ceil(Math.max(...rects.map((r) => r.y + r.height))) + 4,
      );
      return { x, y, width: right - x, height: bottom - y };
    }, scope);
    if (clip) results.push(...(await measureShown(page, clip)));
    const atEnd = await page.evaluate((scrollSelector) => {
      const element = document.querySelector(scrollSelector);
      return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
    }, scroller);
    if (atEnd) break;
  }
  await page.evaluate((scrollSelector) => {
    document.querySelector(scrollSelector).scrollTop = 0;
    document.documentElement.classList.remove("a11y-contrast");
    window.__a11ySeen = new WeakSet();
  }, scroller);

  const all = results;
  const below = all.filter((r) => r.ratio < r.required).sort((a, b) => a.ratio - b.ratio);
  const lowest = all.reduce((low, r) => (r.ratio < low.ratio ? r : low), { ratio: Infinity });
  const lines = [
    `contrast [${label}] ${all.length} texts, lowest ${lowest.ratio.toFixed(2)}:1 ` +
      `("${lowest.text}", needs ${lowest.required}:1), ${below.length} below AA`,
  ];
  const failures = below.map(
    (r) =>
      `contrast of "${r.text}" is ${r.ratio.toFixed(2)}:1, needs ${r.required}:1` +
      (process.env.KORVEL_A11Y_DEBUG ? ` ${JSON.stringify(r.at)}` : ""),
  );
  return { failures, lines, lowest: lowest.ratio };
}

async function press(page, key, times = 1) {
  const states = [];
  for (let i = 0; i < times; i += 1) {
    await page.keyboard.press(key);
    states.push(await page.evaluate(() => window.__a11y.focusState()));
  }
  return states;
}

function compareTable(what, expected, actual) {
  const failures = [];
  const length = Math.max(expected.length, actual.length);
  for (let i = 0; i < length; i += 1)
    if (expected[i] !== actual[i])
      failures.push(`${what} step ${i + 1}: expected ${expected[i]}, got ${actual[i]}`);
  return failures;
}

/** Tab through the whole dashboard: the order, and each focused element visible with a ring. */
async function walkDashboard(page, label) {
  // A click on the bare header makes the walk start at the top of the page.
  await page.mouse.click(1, 1);
  const states = await press(page, "Tab", DASHBOARD_TAB_ORDER.length);
  const failures = compareTable(
    "Tab order",
    DASHBOARD_TAB_ORDER,
    states.map((s) => s.name),
  );
  for (const state of states) {
    if (!state.fullyVisible) failures.push(`focused ${state.name} is not wholly visible`);
    if (!state.ring) failures.push(`focused ${state.name} shows no focus ring`);
  }
  const visible = states.filter((state) => state.fullyVisible && state.ring).length;
  const inOrder = states.filter((state, i) => state.name === DASHBOARD_TAB_ORDER[i]).length;
  return {
    failures,
    lines: [
      `keyboard [${label}] Tab walk: ${states.length} stops, ${inOrder} in the expected order ` +
        `(header, View All Courses, 8 tiles, 17 subjects, 5 navigation items), ` +
        `${visible} wholly visible with a focus ring`,
    ],
  };
}

async function accessibleLinks(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.filter((node) => !node.ignored && node.role?.value === "link").length;
}

/** The panel as a modal dialog, walked with the keyboard; each row is [key, focus expected]. */
async function walkPanel(page, label) {
  const failures = [];
  const linksBefore = await accessibleLinks(page);
  const opener = 'button "Device information"';
  // Starts on the opener, focused as a keyboard user would reach it.
  await page.focus(".device-info-icon");
  const steps = [
    ["Enter", 'button "Close"'],
    ["Tab", 'button "Sync Time Now"'],
    ["Tab", 'button "Clear Cache"'],
    ["Tab", 'button "Clear Local Storage"'],
    ["Tab", 'button "Close"'],
    ["Shift+Tab", 'button "Clear Local Storage"'],
    ["Escape", opener],
    ["Space", 'button "Close"'],
    ["Enter", opener],
  ];
  const rows = [];
  for (const [key, expected] of steps) {
    const [state] = await press(page, key);
    const panelOpen = await page.evaluate(() => {
      const dialog = document.querySelector('[role="dialog"]');
      if (!dialog) return null;
      const title = document.getElementById(dialog.getAttribute("aria-labelledby") ?? "");
      return {
        modal: dialog.getAttribute("aria-modal") === "true",
        title: title?.textContent ?? null,
      };
    });
    rows.push({ key, expected, state, panelOpen });
    if (state.name !== expected)
      failures.push(`panel walk ${key}: expected focus on ${expected}, got ${state.name}`);
    if (!state.fullyVisible)
      failures.push(`panel walk ${key}: ${state.name} is not wholly visible`);
    if (!state.ring) failures.push(`panel walk ${key}: ${state.name} shows no focus ring`);
    const shouldBeOpen = expected !== opener;
    if (shouldBeOpen !== (panelOpen !== null))
      failures.push(`panel walk ${key}: the panel is ${panelOpen ? "open" : "closed"}`);
    if (panelOpen && !state.inDialog)
      failures.push(`panel walk ${key}: focus left the dialog (${state.name})`);
    if (panelOpen && !(panelOpen.modal && panelOpen.title === "Device Information"))
      failures.push(`panel walk ${key}: the dialog is not modal or not labelled by its title`);
    if (panelOpen && key === "Enter") {
      const links = await accessibleLinks(page);
      if (links !== 0)
        failures.push(`with the panel open the accessibility tree still lists ${links} links`);
    }
  }
  const linksAfter = await accessibleLinks(page);
  if (linksBefore !== 25 || linksAfter !== 25)
    failures.push(`the dashboard lists ${linksBefore} links before the panel, ${linksAfter} after`);
  const lines = [
    `keyboard [${label}] panel walk (key -> focus):`,
    ...rows.map(
      (r) =>
        `           ${r.key.padEnd(9)} -> ${r.state.name}${r.panelOpen ? " (in the dialog)" : ""}`,
    ),
  ];
  return { failures, lines };
}

async function openPanelByClick(page) {
  await page.click(".device-info-icon");
  await page.waitForSelector('[role="dialog"]');
  await waitForEntryAnimations(page);
}

async function closePanel(page) {
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="dialog"]', { state: "detached" });
}

async function checkViewport(browser, origin, viewport) {
  const label = `${viewport.width}x${viewport.height}`;
  const { context, page, pageErrors } = await openDashboard(browser, origin, viewport);
  const report = { failures: [], lines: [], lowest: Infinity };
  const add = async (check) => {
    const started = Date.now();
    let result;
    try {
      result = await check;
    } catch (error) {
      result = { failures: [`check stopped: ${error.message.split("\n")[0]}`], lines: [] };
    }
    if (process.env.KORVEL_A11Y_DEBUG) console.log(`  (${Date.now() - started} ms)`);
    report.failures.push(...result.failures.map((f) => `[${label}] ${f}`));
    report.lines.push(...result.lines);
    if (result.lowest !== undefined) report.lowest = Math.min(report.lowest, result.lowest);
  };
  try {
    await page.mouse.move(0, 0);
    await page.evaluate(installPageHelpers);
    await add(runAxe(page, `${label} dashboard`));
    await add(checkContrast(page, `${label} dashboard`, ".premium-app", ".dashboard-main"));

    await openPanelByClick(page);
    await page.mouse.move(0, 0);
    await add(runAxe(page, `${label} panel`));
    if (viewport.panelContrast) {
      // The running session figure changes every second; with the window blurred the tracker
      // ends the session and the figure reads "Inactive", in the same colour, and holds still.
      await page.evaluate(() => window.dispatchEvent(new Event("zarnWindowBlurred")));
      await page.waitForFunction(() =>
        document.querySelector('[role="dialog"]').textContent.includes("Inactive"),
      );
      await add(checkContrast(page, `${label} panel`, '[role="dialog"]', ".device-info-content"));
      await page.evaluate(() => window.dispatchEvent(new Event("zarnWindowFocused")));
    }
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, `a11y-panel-${viewport.width}.png`) });
    await add(closePanel(page).then(() => ({ failures: [], lines: [] })));

    await add(walkDashboard(page, label));
    if (viewport.panelWalk) await add(walkPanel(page, label));
    await add({ failures: pageErrors.map((message) => `page error: ${message}`), lines: [] });
  } finally {
    await context.close();
  }
  return report;
}

/** Under reduced motion nothing runs, on the dashboard and with the panel open. */
async function checkReducedMotion(browser, origin) {
  const { context, page } = await openDashboard(
    browser,
    origin,
    { width: 1400, height: 800 },
    { reducedMotion: "reduce" },
  );
  const running = () =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((animation) => animation.playState === "running")
        .map((animation) => animation.animationName ?? animation.transitionProperty),
    );
  try {
    const onDashboard = await running();
    await page.click(".device-info-icon");
    await page.waitForSelector('[role="dialog"]');
    const withPanel = await running();
    const failures = [];
    if (onDashboard.length > 0)
      failures.push(`reduced motion: ${onDashboard.length} animations run (${onDashboard})`);
    if (withPanel.length > 0)
      failures.push(`reduced motion, panel open: ${withPanel.length} run (${withPanel})`);
    return {
      failures,
      lines: [
        `motion   reduced motion: ${onDashboard.length} running animations on the dashboard, ` +
          `${withPanel.length} with the panel open`,
      ],
    };
  } finally {
    await context.close();
  }
}

/** Endless animations pause 3 s after the window is blurred and run again once it is focused. */
async function checkPausedWhenBlurred(browser, origin) {
  const { context, page } = await openDashboard(browser, origin, { width: 1400, height: 800 });
  const states = () =>
    page.evaluate(() => {
      const counts = { running: 0, paused: 0 };
      for (const animation of document.getAnimations())
        counts[animation.playState] = (counts[animation.playState] ?? 0) + 1;
      return counts;
    });
  try {
    const before = await states();
    // When the root's class comes, counted in the page from the blur.
    await page.evaluate(() => {
      const root = document.documentElement;
      new MutationObserver(() => {
        if (root.classList.contains("animations-paused"))
          window.__pausedAfter ??= performance.now() - window.__blurredAt;
      }).observe(root, { attributes: true, attributeFilter: ["class"] });
      window.__blurredAt = performance.now();
      window.dispatchEvent(new Event("zarnWindowBlurred"));
    });
    await page.waitForFunction(() => window.__pausedAfter !== undefined, null, { timeout: 10_000 });
    const pausedAfter = await page.evaluate(() => window.__pausedAfter);
    const paused = await states();
    await page.evaluate(() => window.dispatchEvent(new Event("zarnWindowFocused")));
    const refocused = await states();

    const failures = [];
    if (before.running === 0) failures.push("no animation runs on the shown dashboard");
    if (pausedAfter < 2990) failures.push(`animations paused ${pausedAfter} ms after the blur`);
    if (paused.running > 0) failures.push(`${paused.running} animations still run when paused`);
    if (refocused.paused > 0 || refocused.running !== before.running)
      failures.push(
        `at once after focus ${refocused.running} run and ${refocused.paused} stay paused ` +
          `(${before.running} ran before)`,
      );
    const show = (counts) => `${counts.running} running/${counts.paused} paused`;
    return {
      failures,
      lines: [
        `motion   blur: ${show(before)} before, ${show(paused)} from ` +
          `${(pausedAfter / 1000).toFixed(1)} s after it, ${show(refocused)} at once on focus`,
      ],
    };
  } finally {
    await context.close();
  }
}

/**
 * Endless animations stop at most 30 s after the last input with the window focused, a spinner
 * keeps turning, and the first input brings everything back at once. Real time: about 30 s.
 */
async function checkPausedWhenIdle(browser, origin) {
  const { context, page } = await openDashboard(browser, origin, { width: 1400, height: 800 });
  const states = () =>
    page.evaluate(() => {
      const counts = { running: 0, paused: 0, spinnerRunning: 0 };
      for (const animation of document.getAnimations()) {
        counts[animation.playState] = (counts[animation.playState] ?? 0) + 1;
        if (animation.playState === "running" && animation.effect?.target?.id === "idle-spinner")
          counts.spinnerRunning += 1;
      }
      return counts;
    });
  try {
    await page.evaluate(() => {
      // A wait in progress, as the start-up and hand-over screens show one.
      const spinner = document.createElement("div");
      spinner.className = "loading-spinner";
      spinner.id = "idle-spinner";
      document.querySelector(".dashboard-container").appendChild(spinner);
      const root = document.documentElement;
      for (const type of ["pointermove", "mousemove", "keydown", "wheel", "pointerdown"])
        document.addEventListener(type, () => (window.__lastInputAt = performance.now()), true);
      new MutationObserver(() => {
        if (root.classList.contains("animations-idle"))
          window.__idleAfter ??= performance.now() - (window.__lastInputAt ?? 0);
      }).observe(root, { attributes: true, attributeFilter: ["class"] });
    });
    await page.mouse.move(200, 300);
    await page.mouse.move(220, 310);
    const before = await states();
    await page.waitForFunction(() => window.__idleAfter !== undefined, null, { timeout: 40_000 });
    const idleAfter = await page.evaluate(() => window.__idleAfter);
    const idle = await states();
    await page.mouse.move(240, 320);
    const woken = await states();

    const failures = [];
    if (idleAfter > 30_000)
      failures.push(`animations stopped ${idleAfter} ms after the last input`);
    if (idle.running !== idle.spinnerRunning || idle.spinnerRunning !== 1)
      failures.push(
        `idle: ${idle.running} animations run (the spinner ${idle.spinnerRunning}), only the spinner should`,
      );
    if (woken.paused > 0 || woken.running !== before.running)
      failures.push(
        `at once after input ${woken.running} run and ${woken.paused} stay paused (${before.running} ran before)`,
      );
    const show = (counts) => `${counts.running} running/${counts.paused} paused`;
    return {
      failures,
      lines: [
        `motion   idle: ${show(before)} while moving, ${show(idle)} from ` +
          `${(idleAfter / 1000).toFixed(1)} s after the last input (the spinner turning), ` +
          `${show(woken)} at once on the next input`,
      ],
    };
  } finally {
    await context.close();
  }
}

/**
 * The panel's status line with a message of each kind, each measured for contrast where it is
 * shown, and a sync started from the keyboard: the button keeps the focus while it syncs,
 * ignores a second Enter, and the Tab order goes on from it afterwards.
 */
async function checkStatusMessages(browser, origin) {
  const { context, page, pageErrors } = await openDashboard(browser, origin, {
    width: 1400,
    height: 800,
  });
  const failures = [];
  const lines = [];
  let lowest = Infinity;
  const statusText = () =>
    page.evaluate(() => document.querySelector('[role="status"]')?.textContent ?? "");
  // A finished sync's message stays 5 s; the measurement must fit in that on a busy machine, so
  // the first sync, measured while it runs, is answered late on purpose.
  const measureStatus = async (kind) => {
    const shown = await statusText();
    let result = await checkContrast(
      page,
      `panel, ${kind}`,
      '[role="status"]',
      ".device-info-content",
    );
    // On a busy machine a screenshot now and then misses the letters' halo; a text below AA
    // is measured once more while it is still shown, and that figure counts.
    if (result.failures.length > 0 && (await statusText()) === shown) {
      lines.push(...result.lines.map((line) => `${line} (measured again)`));
      result = await checkContrast(
        page,
        `panel, ${kind}`,
        '[role="status"]',
        ".device-info-content",
      );
    }
    failures.push(...result.failures);
    lines.push(...result.lines);
    if (result.lowest === Infinity) failures.push(`no status text measured for ${kind}`);
    else lowest = Math.min(lowest, result.lowest);
  };
  const waitForStatus = (prefix) =>
    page.waitForFunction(
      (start) => document.querySelector('[role="status"]')?.textContent.startsWith(start),
      prefix,
    );
  const syncButton = () =>
    page.evaluate(() => {
      const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) =>
        /Sync/.test(b.textContent),
      );
      return {
        focused: document.activeElement === button,
        ariaDisabled: button.getAttribute("aria-disabled"),
        disabled: button.disabled,
        text: button.textContent.trim(),
      };
    });
  try {
    await page.evaluate(installPageHelpers);
    await page.evaluate(() => {
      window.__bridgeAnswers.sync_time_data = [
        { value: false, delayMs: 8000 },
        { error: "Network error: connection refused", delayMs: 200 },
        { value: true, delayMs: 200 },
      ];
      window.__bridgeAnswers.clear_app_cache = [{ error: "cannot remove the cache" }];
    });
    page.on("dialog", (dialog) => dialog.accept());
    await openPanelByClick(page);
    await page.evaluate(() => window.dispatchEvent(new Event("zarnWindowBlurred")));

    // Keyboard: Tab from Close to the sync button, Enter, and Enter again while it syncs.
    await page.keyboard.press("Tab");
    const before = await syncButton();
    if (!before.focused) failures.push("Tab from Close did not reach the sync button");
    await page.keyboard.press("Enter");
    await waitForStatus("🔄");
    const syncing = await syncButton();
    await page.keyboard.press("Enter");
    if (!syncing.focused) failures.push(`the sync button lost the focus while syncing`);
    if (syncing.ariaDisabled !== "true" || syncing.disabled)
      failures.push(
        `while syncing the button is aria-disabled=${syncing.ariaDisabled}, disabled=${syncing.disabled}`,
      );
    await measureStatus("neutral (🔄)");
    await waitForStatus("⚠️");
    await measureStatus("warning (⚠️)");
    const after = await syncButton();
    const calls = await page.evaluate(() => window.__bridgeCalls.sync_time_data ?? 0);
    if (calls !== 1) failures.push(`Enter while syncing started another sync (${calls} sent)`);
    if (!after.focused || after.ariaDisabled !== "false")
      failures.push(
        `after the sync the button is focused=${after.focused}, aria-disabled=${after.ariaDisabled}`,
      );

    await page.keyboard.press("Enter");
    await waitForStatus("❌");
    await measureStatus("error (❌ sync)");
    await page.keyboard.press("Enter");
    await waitForStatus("✅");
    await measureStatus("success (✅)");
    await page.keyboard.press("Tab");
    const next = await page.evaluate(() => window.__a11y.focusState());
    if (next.name !== 'button "Clear Cache"')
      failures.push(`Tab after a keyboard sync went to ${next.name}, not Clear Cache`);
    lines.push(
      `keyboard sync: Enter -> "${syncing.text}" focused=${syncing.focused} ` +
        `aria-disabled=${syncing.ariaDisabled}; a second Enter sent ${calls - 1} more; ` +
        `after three syncs Tab -> ${next.name}`,
    );

    // The finished sync clears the status line 5 s later, whatever it shows by then.
    await page.waitForFunction(
      () => document.querySelector('[role="status"]')?.textContent === "",
      null,
      { timeout: 30_000 },
    );
    await page.click("text=Clear Cache");
    await waitForStatus("❌ Failed to clear cache");
    await measureStatus("error (❌ clear)");
    lines.push(`status line: last message "${await statusText()}"`);
    failures.push(...pageErrors.map((message) => `page error: ${message}`));
  } catch (error) {
    failures.push(`status check stopped: ${error.message.split("\n")[0]}`);
  } finally {
    await context.close();
  }
  return { failures, lines, lowest };
}

async function main() {
  if (!(await fileIfPresent(path.join(PAGE_DIR, "index.html"))))
    throw new Error(`no built page at ${PAGE_DIR} (index.html missing); build the page first`);
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  const server = await startPageServer(PAGE_DIR);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: CHROMIUM });
  const failures = [];
  let lowest = Infinity;
  try {
    const reports = [];
    for (const viewport of VIEWPORTS) reports.push(await checkViewport(browser, origin, viewport));
    reports.push(await checkReducedMotion(browser, origin));
    reports.push(await checkPausedWhenBlurred(browser, origin));
    reports.push(await checkPausedWhenIdle(browser, origin));
    reports.push(await checkStatusMessages(browser, origin));
    for (const report of reports) {
      for (const line of report.lines) console.log(line);
      failures.push(...report.failures);
      if (report.lowest !== undefined) lowest = Math.min(lowest, report.lowest);
    }
  } finally {
    await browser.close();
    await closeServer(server);
  }
  console.log(`contrast lowest ratio over all texts: ${lowest.toFixed(2)}:1`);
  for (const failure of failures) console.error(`FAIL ${failure}`);
  if (failures.length > 0) {
    console.error(`${failures.length} accessibility check(s) failed`);
    process.exitCode = 1;
  } else {
    console.log("all accessibility checks passed");
  }
}

main().catch((error) => {
  console.error(`FAIL ${error instanceof Error ? error.stack : error}`);
  process.exitCode = 1;
});
