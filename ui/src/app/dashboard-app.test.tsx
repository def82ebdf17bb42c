import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useGreeting } from "../hooks/use-greeting";
import { installFakeBridge, type FakeBridge } from "../testing/fake-bridge";
import { DashboardApp } from "./dashboard-app";

const DEVICE = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};

let bridge: FakeBridge;

beforeEach(() => {
  window.history.replaceState({}, "", "/");
  bridge = installFakeBridge();
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function deviceInfoCall() {
  const calls = bridge.calls.filter((call) => call.cmd === "get_device_info");
  expect(calls).toHaveLength(1);
  return calls[0];
}

async function answerDeviceInfo(): Promise<void> {
  await act(async () => {
    bridge.resolve(deviceInfoCall(), DEVICE);
  });
}

describe("DashboardApp start-up", () => {
  it("shows the dashboard at once and asks for the device information after it", async () => {
    render(<DashboardApp />);

    // No start-up screen: the first frame is the dashboard, as the packed document shows it.
    expect(screen.getByRole("banner")).toBeInTheDocument();
    expect(screen.getByRole("main")).toHaveClass("dashboard-main");
    expect(screen.queryByText("Initializing secure app...")).not.toBeInTheDocument();
    expect(deviceInfoCall().args).toEqual({});

    await answerDeviceInfo();
    expect(screen.getByRole("banner")).toBeInTheDocument();
  });

  it("shows the dashboard and logs the error when get_device_info rejects", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<DashboardApp />);

    await act(async () => {
      bridge.reject(deviceInfoCall(), "Failed to get device info");
    });

    expect(await screen.findByRole("banner")).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith("Device auth error:", "Failed to get device info");
  });

  it("shows the dashboard when the page runs outside the shell", async () => {
    bridge.uninstall();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<DashboardApp />);

    expect(await screen.findByRole("banner")).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith("Device auth error:", "Command bridge unavailable");
  });

  it.each([
    [11, 59, "Good Morning"],
    [12, 0, "Good Afternoon"],
    [16, 59, "Good Afternoon"],
    [17, 0, "Good Evening"],
    [23, 59, "Good Evening"],
    [0, 0, "Good Morning"],
  ])("greets at %i:%i local time with %s", (hour, minute, greeting) => {
    // The hour is read once, when the page starts; the hook alone shows that, without the
    // cost of rendering the whole page for each case.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 14, hour, minute, 30));
    const { result } = renderHook(() => useGreeting());
    expect(result.current).toBe(greeting);
  });

  it.each([
    ["?return=true", true],
    ["?return=TRUE", false],
    ["?return=True", false],
    ["?return=1", false],
    ["?return=true2", false],
    ["?return=", false],
    ["?back=true", false],
    ["", false],
  ])("handles the address query %j (replaced: %s)", async (query, replaced) => {
    window.history.replaceState({}, "", `/${query}`);
    const replaceState = vi.spyOn(window.history, "replaceState");

    render(<DashboardApp />);

    // The marker is handled before the device information arrives.
    if (replaced) {
      expect(replaceState).toHaveBeenCalledTimes(1);
      expect(replaceState).toHaveBeenCalledWith({}, "", "/");
      expect(window.location.pathname + window.location.search).toBe("/");
    } else {
      expect(replaceState).not.toHaveBeenCalled();
      expect(window.location.search).toBe(query);
    }

    await answerDeviceInfo();
    expect(await screen.findByRole("banner")).toBeInTheDocument();
  });

  it("fills the particle layer with 50 particles as the dashboard shows, and only once", async () => {
    const { container, rerender } = render(<DashboardApp />);
    const layer = container.querySelector(".particles");
    expect(layer?.querySelectorAll(".particle")).toHaveLength(50);

    await answerDeviceInfo();
    expect(container.querySelector(".particles")).toBe(layer);
    expect(layer?.querySelectorAll(".particle")).toHaveLength(50);

    const firstParticle = layer?.firstElementChild;
    rerender(<DashboardApp />);
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Device information" }));

    expect(container.querySelectorAll(".particles")).toHaveLength(1);
    expect(container.querySelectorAll(".particle")).toHaveLength(50);
    expect(container.querySelector(".particle")).toBe(firstParticle);
  });

  it("listens for the three window events until it is removed", () => {
    const added = vi.spyOn(window, "addEventListener");
    const removed = vi.spyOn(window, "removeEventListener");
    const names = ["zarnWindowFocused", "zarnWindowBlurred", "zarnWindowClosing"];

    const { unmount } = render(<DashboardApp />);
    const attached = added.mock.calls.filter(([name]) => names.includes(name));
    expect(attached.map(([name]) => name).sort()).toEqual([...names].sort());
    expect(removed.mock.calls.filter(([name]) => names.includes(name))).toHaveLength(0);

    unmount();
    const detached = removed.mock.calls.filter(([name]) => names.includes(name));
    expect(detached).toEqual(attached);
  });
});

describe("DashboardApp header", () => {
  it("shows the brand, the greeting line and the header buttons", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 14, 17, 30));
    render(<DashboardApp />);
    await answerDeviceInfo();
    const header = await screen.findByRole("banner");

    expect(screen.getByRole("heading", { name: "Korvel" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Good Evening!" })).toBeInTheDocument();
    expect(screen.getByText("Professional Learning Platform")).toBeInTheDocument();
    expect(screen.getByText("Ready to continue your learning journey?")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Device information" })).toHaveClass(
      "device-info-icon",
    );
    const userButtons = screen.getAllByRole("button", { name: "User profile" });
    expect(userButtons.map((button) => button.className)).toEqual([
      "desktop-user-icon",
      "mobile-profile",
    ]);
    for (const icon of ["fa-graduation-cap", "fa-bell", "fa-info-circle", "fa-user"]) {
      expect(header.querySelector(`i.fas.${icon}`)).not.toBeNull();
    }
    expect(header.querySelector(".notification-bell .notification-dot")).not.toBeNull();
  });

  it.each(["Device information", "User profile"])(
    "raises the %s button while the pointer is over it",
    async (name) => {
      render(<DashboardApp />);
      await answerDeviceInfo();
      const button = (await screen.findAllByRole("button", { name }))[0];

      expect(button).toHaveStyle({
        width: "45px",
        height: "45px",
        borderRadius: "12px",
        background: "rgba(255, 255, 255, 0.05)",
        cursor: "pointer",
      });
      fireEvent.mouseEnter(button);
      expect(button).toHaveStyle({
        background: "rgba(255, 255, 255, 0.1)",
        transform: "translateY(-2px)",
      });
      fireEvent.mouseLeave(button);
      expect(button).toHaveStyle({
        background: "rgba(255, 255, 255, 0.05)",
        transform: "translateY(0)",
      });
    },
  );
});
