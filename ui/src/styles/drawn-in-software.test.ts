/// <reference types="node" />
import { readFileSync } from "node:fs";
import postcss, { type Rule } from "postcss";
import { afterEach, describe, expect, it } from "vitest";
import { DRAWN_IN_SOFTWARE_CLASS } from "../lib/quiet-animations";

// Read as a file (Vitest hands style sheet imports over empty), from the page's folder, where
// the tests run.
const sheetText = readFileSync(`${process.cwd()}/src/styles/app.css`, "utf8");

const sheet = postcss.parse(sheetText);
const MARK = `.${DRAWN_IN_SOFTWARE_CLASS}`;

/** Spinners turn only while something is awaited, on a small area: they keep turning. */
const SPINNERS = [".loading-spinner"];
/** What a CPU repaints cheaply: a colour change on the element's own area. */
const CHEAP_TO_FADE = ["color", "background-color", "border-color", "opacity"];

function selectorsOf(rule: Rule): string[] {
  return rule.selectors.map((selector) => selector.trim());
}

function insideAtRule(rule: Rule): boolean {
  return rule.parent?.type === "atrule";
}

/** Rules of the sheet's top level whose selectors include `selector`. */
function topLevelRulesFor(selector: string): Rule[] {
  const found: Rule[] = [];
  sheet.walkRules((rule) => {
    if (!insideAtRule(rule) && selectorsOf(rule).includes(selector)) found.push(rule);
  });
  return found;
}

function declared(rules: Rule[], property: string): { value: string; important: boolean }[] {
  const values: { value: string; important: boolean }[] = [];
  for (const rule of rules) {
    rule.walkDecls(property, (decl) => {
      values.push({ value: decl.value.trim(), important: decl.important === true });
    });
  }
  return values;
}

/** Selectors of every rule, anywhere in the sheet, that runs an endless animation. */
function endlesslyAnimated(): string[] {
  const selectors = new Set<string>();
  sheet.walkDecls(/^animation$/, (decl) => {
    if (/\binfinite\b/.test(decl.value) && decl.parent?.type === "rule") {
      for (const selector of selectorsOf(decl.parent as Rule)) selectors.add(selector);
    }
  });
  return [...selectors];
}

describe("the style sheet drawn in software", () => {
  it("holds every endless animation but the spinners still", () => {
    const animated = endlesslyAnimated();
    // The sheet's own decorations, found by reading it: a new one is checked as well.
    expect(animated).toEqual(
      expect.arrayContaining([".particle", ".brand-icon", ".notification-dot"]),
    );
    for (const selector of animated.filter((s) => !SPINNERS.includes(s))) {
      const stopped = declared(topLevelRulesFor(`${MARK} ${selector}`), "animation");
      expect(stopped, selector).toContainEqual({ value: "none", important: false });
    }
  });

  it("leaves the full-window particle layer out", () => {
    expect(declared(topLevelRulesFor(`${MARK} .particles`), "display")).toContainEqual({
      value: "none",
      important: false,
    });
  });

  it("fades only colours, on every element and its generated parts, over inline styles too", () => {
    for (const selector of [`${MARK} *`, `${MARK} *::before`, `${MARK} *::after`]) {
      const values = declared(topLevelRulesFor(selector), "transition-property");
      expect(values, selector).toHaveLength(1);
      // Important, so that it also wins over the inline "all 0.3s ease" of the header buttons,
      // subject rows and panel buttons.
      expect(values[0].important, selector).toBe(true);
      const properties = values[0].value.split(",").map((property) => property.trim());
      for (const property of properties) expect(CHEAP_TO_FADE, selector).toContain(property);
      for (const costly of ["all", "transform", "box-shadow", "filter", "backdrop-filter"]) {
        expect(properties, selector).not.toContain(costly);
      }
    }
  });

  it("changes cards, tiles and subject rows at once, without a fade or a filter", () => {
    // Large translucent areas over a gradient: every frame of a fade repaints all of them.
    for (const selector of [".stat-card", ".card-background", ".card-glow", ".subject-row"]) {
      expect(
        declared(topLevelRulesFor(`${MARK} ${selector}`), "transition"),
        selector,
      ).toContainEqual({ value: "none", important: true });
    }
    const dimmedCopy = topLevelRulesFor(`${MARK} .card-background::before`);
    expect(declared(dimmedCopy, "filter")).toContainEqual({ value: "none", important: false });
  });

  it("changes nothing when drawn on a GPU: every rule for the path is scoped by its class", () => {
    let scoped = 0;
    sheet.walkRules((rule) => {
      const selectors = selectorsOf(rule);
      if (!selectors.some((selector) => selector.includes(DRAWN_IN_SOFTWARE_CLASS))) return;
      expect(insideAtRule(rule), rule.selector).toBe(false);
      for (const selector of selectors)
        expect(selector.startsWith(`${MARK} `), selector).toBe(true);
      scoped += 1;
    });
    expect(scoped).toBeGreaterThan(0);
  });
});

describe("the root class in a document", () => {
  const style = document.createElement("style");
  style.textContent = sheetText;
  document.head.append(style);
  document.body.innerHTML = `
    <div class="premium-app">
      <div class="particles"><div class="particle"></div></div>
      <div class="brand-icon"></div>
      <span class="notification-dot"></span>
      <div class="loading-spinner"></div>
    </div>`;
  const root = document.documentElement;
  const animationOf = (selector: string) =>
    getComputedStyle(document.querySelector(selector)!).animation;

  afterEach(() => root.classList.remove(DRAWN_IN_SOFTWARE_CLASS));

  it("switches the endless decorations off and keeps the spinner turning", () => {
    root.classList.add(DRAWN_IN_SOFTWARE_CLASS);
    expect(getComputedStyle(document.querySelector(".particles")!).display).toBe("none");
    for (const selector of [".particle", ".brand-icon", ".notification-dot"]) {
      expect(animationOf(selector), selector).toBe("none");
    }
    expect(animationOf(".loading-spinner")).toContain("spin");
  });

  it("leaves them as designed without it", () => {
    expect(getComputedStyle(document.querySelector(".particles")!).display).not.toBe("none");
    expect(animationOf(".particle")).toContain("floatUp");
    expect(animationOf(".brand-icon")).toContain("pulse");
    expect(animationOf(".notification-dot")).toContain("blink");
  });
});
