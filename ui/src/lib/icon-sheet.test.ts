import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ICON_SHEET_INTEGRITY,
  ICON_SHEET_URL,
  ICON_SHEET_WAIT_MS,
  PACKED_ICON_SHEET_PATH,
} from "../config/icon-sheet";
import { loadIconSheet } from "./icon-sheet";

const PACKED_URL = new URL(PACKED_ICON_SHEET_PATH, document.baseURI).href;

function sheets(): HTMLLinkElement[] {
  return Array.from(document.head.querySelectorAll<HTMLLinkElement>("link[rel=stylesheet]"));
}

function sheet(href: string): HTMLLinkElement | undefined {
  return sheets().find((link) => link.href === href);
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  document.head.innerHTML = "";
});

describe("loadIconSheet", () => {
  it("asks for the public sheet with its digest, crossorigin and referrer policy, without blocking", () => {
    loadIconSheet();

    expect(sheets()).toHaveLength(1);
    const remote = sheet(ICON_SHEET_URL)!;
    expect(remote.getAttribute("integrity")).toBe(ICON_SHEET_INTEGRITY);
    expect(remote.getAttribute("crossorigin")).toBe("anonymous");
    expect(remote.getAttribute("referrerpolicy")).toBe("no-referrer");
    // Another medium than the screen's until it has arrived: nothing waits for it.
    expect(remote.media).toBe("print");
    remote.dispatchEvent(new Event("load"));
    expect(remote.media).toBe("all");
  });

  it("keeps to the public sheet when it arrives in time", () => {
    loadIconSheet();
    vi.advanceTimersByTime(ICON_SHEET_WAIT_MS - 1);
    sheet(ICON_SHEET_URL)!.dispatchEvent(new Event("load"));
    vi.advanceTimersByTime(60_000);

    expect(sheets().map((link) => link.href)).toEqual([ICON_SHEET_URL]);
  });

  const fallbacks = [
    {
      name: "fails (offline, a refused digest)",
      act: () => sheet(ICON_SHEET_URL)!.dispatchEvent(new Event("error")),
      packedAfterMs: 0,
    },
    {
      name: "does not answer",
      act: () => {},
      packedAfterMs: ICON_SHEET_WAIT_MS,
    },
  ];

  it.each(fallbacks)(
    "loads the packed copy when the public sheet $name",
    ({ act, packedAfterMs }) => {
      loadIconSheet();
      const remote = sheet(ICON_SHEET_URL)!;
      act();
      if (packedAfterMs > 0) {
        vi.advanceTimersByTime(packedAfterMs - 1);
        expect(sheet(PACKED_URL)).toBeUndefined();
        vi.advanceTimersByTime(1);
      }

      const packed = sheet(PACKED_URL)!;
      expect(packed).toBeDefined();
      expect(packed.getAttribute("integrity")).toBe(ICON_SHEET_INTEGRITY);
      expect(packed.getAttribute("crossorigin")).toBe("anonymous");
      expect(packed.media).toBe("print");
      packed.dispatchEvent(new Event("load"));
      expect(packed.media).toBe("all");

      // Whatever the public sheet does later, the packed copy is asked for once.
      expect(remote.isConnected).toBe(false);
      remote.dispatchEvent(new Event("error"));
      vi.advanceTimersByTime(60_000);
      expect(sheets().filter((link) => link.href === PACKED_URL)).toHaveLength(1);
    },
  );

  it("keeps a late public sheet out once the packed copy is in use", () => {
    loadIconSheet();
    const remote = sheet(ICON_SHEET_URL)!;
    vi.advanceTimersByTime(ICON_SHEET_WAIT_MS);
    remote.dispatchEvent(new Event("load"));

    expect(remote.isConnected).toBe(false);
    expect(sheets().map((link) => link.href)).toEqual([PACKED_URL]);
  });
});
