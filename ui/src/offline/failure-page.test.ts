import { beforeEach, describe, expect, it, vi } from "vitest";
import { getByRole, queryByRole } from "@testing-library/dom";
import {
  ELSEWHERE_REASON_TEXT,
  REASON_TEXT,
  readFailureDetails,
  type FailureReason,
} from "./failure-details";
import { renderFailurePage } from "./failure-page";

const PLATFORM = "https://learn.example";

describe("readFailureDetails", () => {
  const cases: {
    name: string;
    search: string;
    hash: string;
    address: string | null;
    shown: string | null;
    reason: FailureReason;
  }[] = [
    {
      name: "a platform address, its query kept for retrying but not shown",
      search: "?url=" + encodeURIComponent(PLATFORM + "/exam") + "&reason=refused",
      hash: "#" + encodeURIComponent("?cat=2&app=true&token=t0k"),
      address: PLATFORM + "/exam?cat=2&app=true&token=t0k",
      shown: "learn.example/exam",
      reason: "refused",
    },
    {
      name: "a platform address without a query",
      search: "?url=" + encodeURIComponent(PLATFORM + "/user") + "&reason=offline",
      hash: "",
      address: PLATFORM + "/user",
      shown: "learn.example/user",
      reason: "offline",
    },
    {
      name: "a fragment of the failed address comes back with it",
      search: "?url=" + encodeURIComponent(PLATFORM + "/p") + "&reason=tls",
      hash: "#" + encodeURIComponent("?q=1#part"),
      address: PLATFORM + "/p?q=1#part",
      shown: "learn.example/p",
      reason: "tls",
    },
    {
      name: "a query in the url parameter itself is neither shown nor retried",
      search: "?url=" + encodeURIComponent(PLATFORM + "/exam?token=t0k") + "&reason=refused",
      hash: "",
      address: PLATFORM + "/exam",
      shown: "learn.example/exam",
      reason: "refused",
    },
    {
      name: "a fragment that is no query or fragment is dropped",
      search: "?url=" + encodeURIComponent(PLATFORM + "/exam") + "&reason=name",
      hash: "#" + encodeURIComponent("/../elsewhere"),
      address: PLATFORM + "/exam",
      shown: "learn.example/exam",
      reason: "name",
    },
    {
      name: "a fragment that does not decode is dropped",
      search: "?url=" + encodeURIComponent(PLATFORM + "/exam") + "&reason=name",
      hash: "#%E0%A4%A",
      address: PLATFORM + "/exam",
      shown: "learn.example/exam",
      reason: "name",
    },
    {
      name: "another origin is not retried",
      search: "?url=" + encodeURIComponent("https://elsewhere.example/exam") + "&reason=name",
      hash: "",
      address: null,
      shown: null,
      reason: "name",
    },
    {
      name: "the platform's host on another port is another origin",
      search: "?url=" + encodeURIComponent("https://learn.example:8443/x") + "&reason=tls",
      hash: "#" + encodeURIComponent("?a=1"),
      address: null,
      shown: null,
      reason: "tls",
    },
    {
      name: "a script address is never kept",
      search: "?url=" + encodeURIComponent("javascript:alert(1)") + "&reason=timeout",
      hash: "",
      address: null,
      shown: null,
      reason: "timeout",
    },
    {
      name: "no address, an unknown reason",
      search: "?reason=%3Cb%3E",
      hash: "",
      address: null,
      shown: null,
      reason: "other",
    },
    { name: "an empty query", search: "", hash: "", address: null, shown: null, reason: "other" },
  ];
  it.each(cases)("$name", ({ search, hash, address, shown, reason }) => {
    expect(readFailureDetails(search, hash, PLATFORM)).toEqual({ address, shown, reason });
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

  it("says what failed with the host and path, and focuses Try again, which loads it all again", () => {
    const address = PLATFORM + "/CertificateLevel?app=true&token=t0k&device_id=dev-1";
    const shown = "learn.example/CertificateLevel";
    renderFailurePage(root, { address, shown, reason: "refused" }, { navigate });

    expect(getByRole(root, "heading", { level: 1 }).textContent).toBe(
      "This page could not be opened",
    );
    const alert = getByRole(root, "alert");
    expect(alert.textContent).toContain(REASON_TEXT.refused);
    expect(alert.textContent).toContain(shown);
    expect(root.textContent).not.toContain("token");
    expect(root.textContent).not.toContain("dev-1");
    const retry = getByRole(root, "button", { name: "Try again" });
    expect(document.activeElement).toBe(retry);

    retry.click();
    expect(navigate).toHaveBeenCalledWith(address);
  });

  it("goes back to the dashboard through the return marker", () => {
    renderFailurePage(
      root,
      { address: PLATFORM + "/user", shown: "learn.example/user", reason: "offline" },
      { navigate },
    );
    getByRole(root, "button", { name: "Back to the dashboard" }).click();
    expect(navigate).toHaveBeenCalledWith("/?return=true");
  });

  it("without a platform address offers only the way back, focused", () => {
    renderFailurePage(root, { address: null, shown: null, reason: "tls" }, { navigate });
    // Another site's failure is not blamed on the platform.
    expect(getByRole(root, "alert").textContent).toBe(ELSEWHERE_REASON_TEXT.tls);
    expect(queryByRole(root, "button", { name: "Try again" })).toBeNull();
    expect(document.activeElement).toBe(
      getByRole(root, "button", { name: "Back to the dashboard" }),
    );
  });

  it("shows markup in the address as text", () => {
    const shown = 'learn.example/"><img src=x onerror=alert(1)>';
    renderFailurePage(root, { address: PLATFORM + "/x", shown, reason: "other" }, { navigate });
    expect(root.querySelector("img")).toBeNull();
    expect(getByRole(root, "alert").textContent).toContain(shown);
  });
});
