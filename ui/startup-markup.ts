import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import type { Plugin } from "vite";
import { StartupScreen } from "./src/components/startup-screen.tsx";

const EMPTY_ROOT = '<div id="root"></div>';

/** `html` with the start-up screen written into its empty root element. */
export function withStartupScreen(html: string): string {
  if (!html.includes(EMPTY_ROOT)) {
    throw new Error(`the page document has no empty ${EMPTY_ROOT} to fill`);
  }
  const markup = renderToStaticMarkup(createElement(StartupScreen));
  return html.replace(EMPTY_ROOT, `<div id="root">${markup}</div>`);
}

/**
 * Writes the start-up screen into the packed document, so that the web view's first frame
 * already shows it (with the style sheet, which the document's head loads before the first
 * paint) instead of an empty page while the script loads and runs. It is rendered from the same
 * component the page shows first, so the two cannot drift; React replaces it when it renders.
 */
export function startupMarkup(): Plugin {
  return {
    name: "korvel-startup-markup",
    apply: "build",
    transformIndexHtml: {
      order: "pre",
      // Only the dashboard's document starts with this screen; the failure page is its own.
      handler: (html, context) => (context.path === "/index.html" ? withStartupScreen(html) : html),
    },
  };
}
