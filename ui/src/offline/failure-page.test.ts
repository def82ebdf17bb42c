import { beforeEach, describe, expect, it, vi } from "vitest";
import { getByRole, queryByRole } from "@testing-library/dom";
import { REASON_TEXT, readFailureDetails, type FailureReason } from "./failure-details";
import { renderFailurePage } from "./failure-page";

const PLATFORM = "https://learn.example";

describe("readFailureDetails", () => {
  const cases: { name: string; search: string; address: string | null; reason: FailureReason }[] = [
    {
      name: "a platform address with its own query",
      search: "?url=" + encodeURIComponent(PLATFORM + "/exam?cat=2&app=true") + "&reason=refused",
      address: PLATFORM + "/exam?cat=2&app=true",
      reason: "refused",
    },
    {
      name: "another origin is not retried",
      search: "?url=" + encodeURIComponent("https://elsewhere.example/exam") + "&reason=name",
      address: null,
      reason: "name",
    },
    {
      name: "the platform's host on another port is another origin",
      search: "?url=" + encodeURIComponent("https://learn.example:8443/x") + "&reason=tls",
      address: null,
      reason: "tls",
    },
    {
      name: "a script address is never kept",
      search: "?url=" + encodeURIComponent("javascript:alert(1)") + "&reason=timeout",
      address: null,
      reason: "timeout",
    },
    {
      name: "no address, an unknown reason",
      search: "?reason=%3Cb%3E",
      address: null,
      reason: "other",
    },
    { name: "an empty query", search: "", address: null, reason: "other" },
  ];
  it.each(cases)("$name", ({ search, address, reason }) => {
    expect(readFailureDetails(search, PLATFORM)).toEqual({ address, reason });
  });
});

describe("renderFailurePage", () => {
  let root: HTMLElement;
  const navigate = vi.fn<(address: string) => void>();

  beforeEach(() => {
    document.body.replaceChildren();
    root = document.createElement("main");
    document.body.append(root);
    navigate.mockReset();
  });

  it("says what failed with the address, and focuses Try again, which loads it again", () => {
    const address = PLATFORM + "/CertificateLevel?app=true&token=1";
    renderFailurePage(root, { address, reason: "refused" }, { navigate });

    expect(getByRole(root, "heading", { level: 1 }).textContent).toBe(
      "This page could not be opened",
    );
    const alert = getByRole(root, "alert");
    expect(alert.textContent).toContain(REASON_TEXT.refused);
    expect(alert.textContent).toContain(address);
    const retry = getByRole(root, "button", { name: "Try again" });
    expect(document.activeElement).toBe(retry);

    retry.click();
    expect(navigate).toHaveBeenCalledWith(address);
  });

  it("goes back to the dashboard through the return marker", () => {
    renderFailurePage(root, { address: PLATFORM + "/user", reason: "offline" }, { navigate });
    getByRole(root, "button", { name: "Back to the dashboard" }).click();
    expect(navigate).toHaveBeenCalledWith("/?return=true");
  });

  it("without a platform address offers only the way back, focused", () => {
    renderFailurePage(root, { address: null, reason: "other" }, { navigate });
    expect(queryByRole(root, "button", { name: "Try again" })).toBeNull();
    expect(document.activeElement).toBe(
      getByRole(root, "button", { name: "Back to the dashboard" }),
    );
  });

  it("shows markup in the address as text", () => {
    const address = PLATFORM + '/search?q="><img src=x onerror=alert(1)>';
    renderFailurePage(root, { address, reason: "other" }, { navigate });
    expect(root.querySelector("img")).toBeNull();
    expect(getByRole(root, "alert").textContent).toContain(address);
  });
});
