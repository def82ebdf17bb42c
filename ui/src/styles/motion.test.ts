/// <reference types="node" />
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// Read as text: Vitest hands CSS imports to the page as empty modules.
const styleSheet = readFileSync(`${import.meta.dirname}/app.css`, "utf8");

// jsdom applies no media query and runs no CSS animation; the browser check (browser-tests/
// check-accessibility.mjs) shows the effect in Chromium. Here: the rules are there as meant.

/** The declarations of the first rule whose selector list is exactly `selector` in `css`. */
function declarations(css: string, selector: string): string[] {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/\s+/g, "\\s*");
  const match = css.match(new RegExp(`(?:^|[}\\s])${escaped}\\s*\\{([^}]*)\\}`));
  if (!match) throw new Error(`no rule for ${selector}`);
  return match[1]
    .split(";")
    .map((declaration) => declaration.trim().replace(/\s+/g, " "))
    .filter(Boolean);
}

function mediaBlock(css: string, query: string): string {
  const start = css.indexOf(`@media (${query})`);
  if (start < 0) throw new Error(`no @media (${query})`);
  let depth = 0;
  for (let i = css.indexOf("{", start); i < css.length; i += 1) {
    if (css[i] === "{") depth += 1;
    else if (css[i] === "}" && --depth === 0) return css.slice(start, i + 1);
  }
  throw new Error("unbalanced style sheet");
}

describe("the style sheet's motion rules", () => {
  it("holds every animation still under the paused class, inline animations included", () => {
    expect(
      declarations(
        styleSheet,
        ".animations-paused *, .animations-paused *::before, .animations-paused *::after",
      ),
    ).toEqual(["animation-play-state: paused !important"]);
  });

  it("runs no animation or transition and shows no particles under reduced motion", () => {
    const reduced = mediaBlock(styleSheet, "prefers-reduced-motion: reduce");
    expect(declarations(reduced, "*, *::before, *::after")).toEqual(
      expect.arrayContaining(["animation: none !important", "transition: none !important"]),
    );
    expect(declarations(reduced, ".particles")).toEqual(["display: none"]);
  });
});
