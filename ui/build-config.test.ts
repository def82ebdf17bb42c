/// <reference types="node" />
import { readFileSync } from "node:fs";
import { createElement } from "react";
import { hydrateRoot, type Root } from "react-dom/client";
import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { IndexHtmlTransformHook, Plugin } from "vite";
import { DashboardApp } from "./src/app/dashboard-app";
import { installFakeBridge, type FakeBridge } from "./src/testing/fake-bridge";

let bridge: FakeBridge | undefined;
let taken: Root | undefined;

afterEach(() => {
  act(() => taken?.unmount());
  taken = undefined;
  document.body.innerHTML = "";
  vi.useRealTimers();
  cleanup();
  bridge?.uninstall();
  bridge = undefined;
  vi.unstubAllEnvs();
  vi.resetModules();
});

/** The page document as the product build writes it, through the plugins of its configuration. */
async function builtDocument(): Promise<Document> {
  const { default: config } = await import("./vite.config");
  let html = readFileSync(`${import.meta.dirname}/index.html`, "utf8");
  for (const plugin of (config.plugins ?? []).flat() as Plugin[]) {
    const hook = plugin?.transformIndexHtml;
    if (!hook) continue;
    const handler = (typeof hook === "function" ? hook : hook.handler) as IndexHtmlTransformHook;
    const result = await handler.call({} as never, html, {
      path: "/index.html",
      filename: "index.html",
    });
    if (typeof result === "string") html = result;
  }
  return new DOMParser().parseFromString(html, "text/html");
}

/** The packed document's own scripts, in order: what runs while it is parsed. */
function inlineScripts(doc: Document): string[] {
  return Array.from(doc.querySelectorAll("script:not([src])"), (script) => script.textContent!);
}

/**
 * The built document's body in this test's document, as the web view shows it before the page
 * script runs: the markup, and its own scripts run over it at `at` local time.
 */
async function showBuiltDocument(at: Date): Promise<void> {
  const built = await builtDocument();
  document.body.innerHTML = built.body.innerHTML; // scripts set this way do not run
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(at);
  for (const script of inlineScripts(built)) new Function(script)();
}

describe("the product page's build", () => {
  it("writes the dashboard into the document before any script: header, cards, navigation", async () => {
    const root = (await builtDocument()).getElementById("root")!;
    expect(root.querySelector("header.app-header h1")?.textContent).toBe("Korvel");
    expect(root.querySelectorAll(".stat-card")).toHaveLength(4);
    expect(root.querySelectorAll(".course-card").length).toBeGreaterThan(0);
    expect(root.querySelector(".bottom-navigation .nav-item.active")?.textContent).toBe(
      "Dashboard",
    );
    expect(root.textContent).not.toContain("Initializing secure app...");
  });

  it.each([
    [11, 59, "Good Morning!"],
    [12, 0, "Good Afternoon!"],
    [17, 0, "Good Evening!"],
  ])(
    "at %i:%i the document greets with %s and the page takes it over as it is",
    async (hour, minute, greeting) => {
      await showBuiltDocument(new Date(2025, 2, 14, hour, minute, 30));
      const root = document.getElementById("root")!;
      const header = root.querySelector("header.app-header");
      const heading = screen.getByRole("heading", { name: greeting });
      const changes: MutationRecord[] = [];
      const observer = new MutationObserver((records) => changes.push(...records));
      observer.observe(heading, { childList: true, characterData: true, subtree: true });
      const problems: unknown[] = [];
      const consoleError = vi.spyOn(console, "error").mockImplementation((...args) => {
        problems.push(args);
      });

      bridge = installFakeBridge();
      await act(async () => {
        taken = hydrateRoot(root, createElement(DashboardApp), {
          onRecoverableError: (error) => problems.push(error),
        });
      });
      observer.disconnect();
      consoleError.mockRestore();

      // Taken over, not drawn anew: no mismatch, the same elements, the greeting untouched.
      expect(problems).toEqual([]);
      expect(root.querySelector("header.app-header")).toBe(header);
      expect(changes).toEqual([]);
      expect(bridge.calls.map((call) => call.cmd)).toContain("get_device_info");
    },
  );

  it("gives the page the platform base URL set for the build", async () => {
    vi.stubEnv("KORVEL_PLATFORM_BASE_URL", "https://learn.other.example");
    const { default: config } = await import("./vite.config");
    expect(JSON.parse(config.define?.__KORVEL_PLATFORM_BASE_URL__ as string)).toBe(
      "https://learn.other.example",
    );
  });
});
