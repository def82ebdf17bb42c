import { createElement } from "react";
import { renderToString } from "react-dom/server";
import type { Plugin } from "vite";
import { GREETING_ATTRIBUTE } from "./src/components/app-header.tsx";
import { DashboardView } from "./src/components/dashboard-view.tsx";
import { DASHBOARD_NAV_ID } from "./src/config/navigation.ts";
import { greetingForHour } from "./src/lib/greeting.ts";

const EMPTY_ROOT = '<div id="root"></div>';

const ignore = () => {};

/**
 * The script that writes the greeting for the local hour into the markup while the document is
 * parsed, before the first paint. Built from the page's own rule, so the two cannot differ.
 */
export const GREETING_SCRIPT =
  `document.querySelector("[${GREETING_ATTRIBUTE}]").textContent = ` +
  `(${greetingForHour.toString()})(new Date().getHours()) + "!";`;

/** `html` with the dashboard's first frame written into its empty root element. */
export function withDashboardMarkup(html: string): string {
  if (!html.includes(EMPTY_ROOT)) {
    throw new Error(`the page document has no empty ${EMPTY_ROOT} to fill`);
  }
  // As the page renders it first: nothing opened, the dashboard's item active. Markup React can
  // take over (hydrate) rather than draw anew.
  const markup = renderToString(
    createElement(DashboardView, {
      greeting: "",
      activeNavId: DASHBOARD_NAV_ID,
      onOpen: ignore,
      onNavClick: ignore,
      onDeviceInfoClick: ignore,
    }),
  );
  return html.replace(
    EMPTY_ROOT,
    `<div id="root">${markup}</div><script>${GREETING_SCRIPT}</script>`,
  );
}

/**
 * Writes the dashboard itself into the packed document, so that the web view's first frame
 * already shows the header and the cards (with the style sheet, which the document's head loads
 * before the first paint), their entrance animations starting with it, instead of waiting for
 * the page script to load, run and render. The page's script then takes this markup over
 * without drawing it again. It is rendered from the same component the page shows, so the two
 * cannot drift.
 */
export function dashboardMarkup(): Plugin {
  return {
    name: "korvel-dashboard-markup",
    apply: "build",
    transformIndexHtml: {
      // After the build's own pass over the document, which would rewrite the markup's style
      // element and so make it differ from what the page renders.
      order: "post",
      // Only the dashboard's document starts with it; the failure page is its own.
      handler: (html, context) =>
        context.path === "/index.html" ? withDashboardMarkup(html) : html,
    },
  };
}
