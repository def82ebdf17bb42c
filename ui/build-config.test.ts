/// <reference types="node" />
import { readFileSync } from "node:fs";
import { createElement } from "react";
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { IndexHtmlTransformHook, Plugin } from "vite";
import { DashboardApp } from "./src/app/dashboard-app";
import { installFakeBridge, type FakeBridge } from "./src/testing/fake-bridge";

let bridge: FakeBridge | undefined;

afterEach(() => {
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

/** The element's markup with inline styles written one way, as the DOM reads them. */
function normalised(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  for (const styled of copy.querySelectorAll<HTMLElement>("[style]"))
    styled.setAttribute("style", styled.style.cssText);
  return copy.innerHTML;
}

describe("the product page's build", () => {
  it("writes into the document, before any script, the very view the page renders first", async () => {
    const packed = (await builtDocument()).getElementById("root")!;
    expect(packed.textContent).toContain("Initializing secure app...");

    // The page as it starts in the shell: the device information has not come yet.
    bridge = installFakeBridge();
    const { container } = render(createElement(DashboardApp));
    expect(bridge.calls.map((call) => call.cmd)).toContain("get_device_info");
    expect(normalised(container)).toBe(normalised(packed));
  });

  it("gives the page the platform base URL set for the build", async () => {
    vi.stubEnv("KORVEL_PLATFORM_BASE_URL", "https://learn.other.example");
    const { default: config } = await import("./vite.config");
    expect(JSON.parse(config.define?.__KORVEL_PLATFORM_BASE_URL__ as string)).toBe(
      "https://learn.other.example",
    );
  });
});
