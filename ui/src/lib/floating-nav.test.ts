import { afterEach, describe, expect, it } from "vitest";
import { PLATFORM_BASE_URL } from "../config/platform";
import { floatingNavScript, injectFloatingNav } from "./floating-nav";

// jsdom does not run inserted scripts, so the tests run the script's text the way a web view
// without the page's policy would.
function runFloatingNavScript(): void {
  new Function(floatingNavScript())();
}

afterEach(() => {
  document.body.innerHTML = "";
  document.head.innerHTML = "";
});

describe("floating navigation bar", () => {
  it("shows exactly one bar however often it is injected", () => {
    runFloatingNavScript();
    runFloatingNavScript();
    runFloatingNavScript();
    expect(document.querySelectorAll("#zarn-floating-nav")).toHaveLength(1);
  });

  it("links the five entries plainly, the dashboard entry relative and active", () => {
    runFloatingNavScript();
    const links = Array.from(document.querySelectorAll<HTMLAnchorElement>("#zarn-floating-nav a"));
    expect(
      links.map((link) => [link.getAttribute("href"), link.className, link.textContent]),
    ).toEqual([
      ["/?return=true", "floating-nav-item active", "Dashboard"],
      [`${PLATFORM_BASE_URL}/zarn-news?app=true`, "floating-nav-item", "News"],
      [`${PLATFORM_BASE_URL}/app-my-purchases?app=true`, "floating-nav-item", "Purchase"],
      [`${PLATFORM_BASE_URL}/app-my-results?app=true`, "floating-nav-item", "Results"],
      [`${PLATFORM_BASE_URL}/secure-recording?app=true`, "floating-nav-item", "Recordings"],
    ]);
    expect(links[1].querySelector("i")?.className).toBe("fas fa-newspaper floating-nav-icon");
    expect(document.querySelector(".floating-dashboard-btn i")?.className).toBe("fas fa-home");
  });

  it("adds the icon sheet only to a document that has none", () => {
    runFloatingNavScript();
    runFloatingNavScript();
    const sheets = document.head.querySelectorAll("link");
    expect(sheets).toHaveLength(1);
    expect(sheets[0].getAttribute("rel")).toBe("stylesheet");
    expect(sheets[0].getAttribute("href")).toContain("/font-awesome/6.5.2/css/all.min.css");
    expect(sheets[0].attributes).toHaveLength(2);
  });

  it("appends its script to the body", () => {
    injectFloatingNav();
    const script = document.body.querySelector("script");
    expect(script?.textContent).toBe(floatingNavScript());
  });
});
