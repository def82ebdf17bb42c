import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PLATFORM_BASE_URL } from "../config/platform";
import { navigateTo } from "../lib/navigate";
import { installFakeBridge, type FakeBridge } from "../testing/fake-bridge";
import { DashboardApp } from "./dashboard-app";

vi.mock("../lib/navigate", () => ({ navigateTo: vi.fn() }));

const DEVICE = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};
const NOW = 1765800000123;

let bridge: FakeBridge;

beforeEach(() => {
  window.history.replaceState({}, "", "/");
  bridge = installFakeBridge();
  vi.useFakeTimers({ now: NOW, toFake: ["Date", "setTimeout", "clearTimeout"] });
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  vi.mocked(navigateTo).mockClear();
  vi.restoreAllMocks();
  document.getElementById("zarn-floating-nav")?.remove();
  document.body.querySelectorAll("script").forEach((script) => script.remove());
});

async function showDashboard(device: typeof DEVICE | null = DEVICE): Promise<void> {
  render(<DashboardApp />);
  const call = bridge.calls.find((c) => c.cmd === "get_device_info");
  if (!call) throw new Error("get_device_info was not called");
  vi.spyOn(console, "error").mockImplementation(() => {});
  await act(async () => {
    if (device) bridge.resolve(call, device);
    else bridge.reject(call, "no device");
  });
  screen.getByRole("banner");
}

/** Lets the work that a click started and that waits on nothing but promises finish. */
async function settle(): Promise<void> {
  await act(async () => {});
}

function navigatedTo(): string[] {
  return vi.mocked(navigateTo).mock.calls.map(([url]) => url);
}

function activeNavLabels(): string[] {
  return Array.from(document.querySelectorAll(".bottom-navigation .nav-item.active")).map(
    (item) => item.textContent ?? "",
  );
}

const DEVICE_QUERY =
  `device_id=${DEVICE.device_id}&device_type=desktop&app_signature=` +
  "MGY5YzJmNGUtNmE1NS00YzU5LThhNDMtMmYzZDhmMWI3YTEwS29ydmVsRGVzaw%3D%3D";

describe("DashboardApp content", () => {
  it("shows the statistics, the tiles and the subjects in their order", async () => {
    await showDashboard();
    const cards = Array.from(document.querySelectorAll(".stat-card"));
    expect(cards.map((card) => card.textContent)).toEqual([
      "7,000+Active Learners",
      "1,000+Success Stories",
      "100,000+Practice Questions",
      "100+Professional Courses",
    ]);
    expect(cards.map((card) => (card as HTMLElement).style.animationDelay)).toEqual([
      "0s",
      "0.1s",
      "0.2s",
      "0.3s",
    ]);
    expect(document.querySelectorAll(".course-card")).toHaveLength(8);
    const rows = document.querySelectorAll(".subject-row");
    expect(rows).toHaveLength(17);
    expect(rows[16]).toHaveTextContent("Case Study");
    expect((rows[0] as HTMLElement).style.animation).toBe("fadeInUp 0.6s ease-out 0.15s both");
    expect(document.querySelector("style")?.textContent).toContain("@keyframes slideUp");
  });

  it.each([
    {
      name: "a tile",
      click: () => screen.getByText("Certificate Level"),
      path: "/CertificateLevel?",
    },
    {
      name: "the All Courses tile",
      click: () => screen.getByText("All Courses"),
      path: "/secured-courses?",
    },
    {
      name: "View All Courses",
      click: () => screen.getByRole("button", { name: /View All Courses/ }),
      path: "/securedcourses?",
    },
    {
      name: "a subject row",
      click: () => screen.getByText("Corporate Laws & Practices"),
      path: "/exam?cat=14&",
    },
    {
      name: "the user button",
      click: () => screen.getAllByRole("button", { name: "User profile" })[0],
      path: "/user?",
    },
  ])("opening $name hands over at once with the full query", async ({ click, path }) => {
    await showDashboard();
    fireEvent.click(click());
    expect(screen.getByText("Loading secure content...")).toBeInTheDocument();
    expect(screen.queryByRole("banner")).not.toBeInTheDocument();

    // The address follows once the open session has been handed to the native side.
    await settle();
    expect(navigatedTo()).toEqual([
      `${PLATFORM_BASE_URL}${path}app=true&token=${NOW}&${DEVICE_QUERY}`,
    ]);
  });

  it.each([
    ["a tile", "Certificate Level", "/CertificateLevel?"],
    ["a subject row", "Corporate Laws & Practices", "/exam?cat=14&"],
  ])("opens %s from the keyboard with Enter, not with other keys", async (_name, title, path) => {
    await showDashboard();
    const link = screen.getByRole("link", { name: new RegExp(`^${title}`) });
    expect(link).toHaveAttribute("tabindex", "0");
    link.focus();
    fireEvent.keyDown(link, { key: " " });
    fireEvent.keyDown(link, { key: "ArrowDown" });
    expect(screen.getByRole("banner")).toBeInTheDocument();

    fireEvent.keyDown(link, { key: "Enter" });
    await settle();
    expect(navigatedTo()).toEqual([
      `${PLATFORM_BASE_URL}${path}app=true&token=${NOW}&${DEVICE_QUERY}`,
    ]);
  });

  it("opens addresses without device parameters when the device is unknown", async () => {
    await showDashboard(null);
    fireEvent.click(screen.getByText("Live Online Class"));
    await settle();
    expect(navigatedTo()).toEqual([`${PLATFORM_BASE_URL}/live?app=true&token=${NOW}`]);
  });

  it("opens a tile clicked before the device information came with the identity once it comes", async () => {
    render(<DashboardApp />);
    fireEvent.click(screen.getByText("Certificate Level"));
    await settle();
    expect(screen.getByText("Loading secure content...")).toBeInTheDocument();
    expect(navigatedTo()).toEqual([]);

    const call = bridge.calls.find((c) => c.cmd === "get_device_info")!;
    await act(async () => bridge.resolve(call, DEVICE));
    await settle();
    expect(navigatedTo()).toEqual([
      `${PLATFORM_BASE_URL}/CertificateLevel?app=true&token=${NOW}&${DEVICE_QUERY}`,
    ]);
  });

  it("appends the floating bar's script one second after leaving", async () => {
    await showDashboard();
    fireEvent.click(screen.getByText("Our Services"));
    await settle();
    const barScripts = () =>
      Array.from(document.body.querySelectorAll("script")).filter((script) =>
        script.textContent?.includes("zarn-floating-nav"),
      );

    act(() => vi.advanceTimersByTime(999));
    expect(barScripts()).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(barScripts()).toHaveLength(1);
  });
});

describe("DashboardApp bottom navigation", () => {
  it("starts with Dashboard as the only active item; choosing it again changes nothing", async () => {
    await showDashboard();
    expect(activeNavLabels()).toEqual(["Dashboard"]);
    expect(document.querySelectorAll(".nav-indicator")).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    expect(activeNavLabels()).toEqual(["Dashboard"]);
    expect(navigatedTo()).toEqual([]);
    expect(screen.getByRole("banner")).toBeInTheDocument();
  });

  it.each([
    ["News", "/zarn-news"],
    ["Purchase", "/zarn-my-purchases"],
    ["Results", "/zarn-app-my-results"],
    ["Recordings", "/secure-zarn-recording"],
  ])("%s opens %s with the full query", async (label, path) => {
    await showDashboard();
    fireEvent.click(screen.getByRole("button", { name: label }));
    await settle();
    expect(navigatedTo()).toEqual([
      `${PLATFORM_BASE_URL}${path}?app=true&token=${NOW}&${DEVICE_QUERY}`,
    ]);
    expect(screen.getByText("Loading secure content...")).toBeInTheDocument();
  });
});

describe("DashboardApp device panel", () => {
  it("opens from the header and closes from its close button", async () => {
    await showDashboard();
    fireEvent.click(screen.getByRole("button", { name: "Device information" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText(DEVICE.device_id)).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("while open keeps the page behind inert; on closing, focus is back on its button", async () => {
    await showDashboard();
    const opener = screen.getByRole("button", { name: "Device information" });
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Device Information" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Close" }));
    for (const behind of [".dashboard-container", ".bottom-navigation", ".particles"])
      expect(document.querySelector(behind)).toHaveAttribute("inert");

    fireEvent.keyDown(document.activeElement as HTMLElement, { key: "Escape" });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(document.querySelectorAll("[inert]")).toHaveLength(0);
    expect(document.activeElement).toBe(opener);
  });

  it("shows Loading device information... without device information", async () => {
    await showDashboard(null);
    fireEvent.click(screen.getByRole("button", { name: "Device information" }));
    expect(screen.getByText("Loading device information...")).toBeInTheDocument();
  });
});

describe("DashboardApp animations", () => {
  const paused = () => document.documentElement.classList.contains("animations-paused");

  it("pause 3 s after the window is blurred and run again as soon as it is focused", async () => {
    await showDashboard();
    act(() => {
      window.dispatchEvent(new Event("zarnWindowBlurred"));
    });
    act(() => vi.advanceTimersByTime(2999));
    expect(paused()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(paused()).toBe(true);

    act(() => {
      window.dispatchEvent(new Event("zarnWindowFocused"));
    });
    expect(paused()).toBe(false);
  });

  it("run again when the page is removed", async () => {
    await showDashboard();
    act(() => {
      window.dispatchEvent(new Event("zarnWindowBlurred"));
    });
    act(() => vi.advanceTimersByTime(3000));
    expect(paused()).toBe(true);
    cleanup();
    expect(paused()).toBe(false);
  });
});
