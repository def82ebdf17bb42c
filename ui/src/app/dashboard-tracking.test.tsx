import { act, fireEvent, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { navigateTo } from "../lib/navigate";
import { answerWith, hold, installAutoBridge, type AutoBridge } from "../testing/auto-bridge";
import { DashboardApp } from "./dashboard-app";

vi.mock("../lib/navigate", () => ({ navigateTo: vi.fn() }));

const DEVICE = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};
/** Page load, in seconds since the epoch. */
const T = 1_765_800_000;

let bridge: AutoBridge;

beforeEach(() => {
  window.history.replaceState({}, "", "/");
  vi.useFakeTimers();
  vi.setSystemTime(T * 1000);
  bridge = installAutoBridge();
  bridge.respond("get_device_info", answerWith(DEVICE));
  bridge.respond("clear_app_cache", answerWith(null));
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  bridge.uninstall();
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.mocked(navigateTo).mockClear();
  vi.restoreAllMocks();
});

async function at(seconds: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync((T + seconds) * 1000 - Date.now());
  });
}

/** The dashboard with its tracker started on a fresh record; counts the page's commits. */
async function showDashboard() {
  let commits = 0;
  render(
    <Profiler id="page" onRender={() => (commits += 1)}>
      <DashboardApp />
    </Profiler>,
  );
  await at(0);
  screen.getByRole("banner");
  expect(bridge.stored).toEqual({
    device_id: DEVICE.device_id,
    sessions: [],
    last_sync: T,
    total_unsync_time: 0,
  });
  return { commits: () => commits };
}

function commandsAfterStart(): string[] {
  return bridge
    .commands()
    .filter((cmd) => !["get_device_info", "load_local_time_data"].includes(cmd));
}

describe("the dashboard's time tracking", () => {
  it("stores 25 s of use before a platform page opens", async () => {
    await showDashboard();
    await at(25);
    bridge.respondOnce("save_local_time_data", hold);
    fireEvent.click(screen.getByRole("button", { name: "News" }));
    await at(25);

    // The ending save is on its way; the page waits for its answer before it goes.
    expect(bridge.timeDataOf("save_local_time_data").slice(-1)[0]?.sessions).toEqual([
      { start_time: T, end_time: T + 25, duration: 25, pieces: [[expect.any(String), 25]] },
    ]);
    expect(navigateTo).not.toHaveBeenCalled();

    bridge.release(bridge.held[0]);
    await at(25);
    expect(bridge.stored?.total_unsync_time).toBe(25);
    expect(vi.mocked(navigateTo).mock.calls[0][0]).toContain("/zarn-news?app=true");
  });

  it("stores the open session before Clear Cache reloads the page", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await showDashboard();
    await at(30);
    fireEvent.click(screen.getByRole("button", { name: "Device information" }));
    fireEvent.click(screen.getByRole("button", { name: /Clear Cache/ }));
    await at(30);

    expect(commandsAfterStart()).toEqual([
      "save_local_time_data",
      "save_local_time_data",
      "clear_app_cache",
    ]);
    expect(bridge.stored?.sessions).toEqual([{ start_time: T, end_time: T + 30, duration: 30 }]);
  });

  it("does not render the page for pointer, wheel, scroll or key activity", async () => {
    const { commits } = await showDashboard();
    await at(10);
    const before = commits();
    const inputs = [
      () => fireEvent.pointerMove(document.body),
      () => fireEvent.mouseMove(document),
      () => fireEvent.wheel(document.body),
      () => fireEvent.scroll(document),
      () => fireEvent.keyDown(document.body, { key: "PageDown" }),
    ];
    let events = 0;
    for (let round = 0; round < 100; round += 1) {
      for (const input of inputs) {
        input();
        events += 1;
      }
    }
    const rendered = commits() - before;
    console.info(`[ FIGURE ] ${events} activity events on the dashboard: ${rendered} page renders`);
    expect(rendered).toBe(0);
  });
});
