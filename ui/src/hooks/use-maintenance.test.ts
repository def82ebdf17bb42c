import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "../lib/native-bridge";
import { installFakeBridge, type FakeBridge } from "../testing/fake-bridge";
import { useMaintenance } from "./use-maintenance";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

function setUp() {
  const deps = {
    setStatusMessage: vi.fn(),
    initTimeTracking: vi.fn(() => Promise.resolve()),
    saveBeforeLeaving: vi.fn(() => Promise.resolve()),
    // The tracker's own removal runs the command; its ordering is the tracker's test.
    discardLocalRecord: vi.fn(async () => {
      await invokeCommand("clear_local_storage");
    }),
  };
  const { result } = renderHook(() => useMaintenance(deps));
  return { deps, actions: result.current };
}

const ACTIONS = [
  {
    name: "handleClearCache" as const,
    command: "clear_app_cache",
    question: "This will clear all cached data and reload the app. Continue?",
    success: "✅ Cache cleared successfully",
    failure: "❌ Failed to clear cache",
    logLine: "Failed to clear cache:",
    reinitialises: false,
  },
  {
    name: "handleClearLocalStorage" as const,
    command: "clear_local_storage",
    question: "This will clear all local data including unsaved time tracking. Continue?",
    success: "✅ Local storage cleared",
    failure: "❌ Failed to clear local storage",
    logLine: "Failed to clear local storage:",
    reinitialises: true,
  },
];

describe.each(ACTIONS)("$name", (action) => {
  it("does nothing when the question is declined", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const { deps, actions } = setUp();
    await act(() => actions[action.name]());
    expect(confirm).toHaveBeenCalledWith(action.question);
    expect(bridge.calls).toEqual([]);
    expect(deps.setStatusMessage).not.toHaveBeenCalled();
    expect(deps.initTimeTracking).not.toHaveBeenCalled();
  });

  it("reports success after the command", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const { deps, actions } = setUp();
    const done = actions[action.name]();
    await act(async () => {});
    expect(bridge.calls.map((call) => [call.cmd, call.args])).toEqual([[action.command, {}]]);
    bridge.resolve(bridge.calls[0], null);
    await act(() => done);
    expect(deps.setStatusMessage).toHaveBeenCalledWith(action.success);
    expect(deps.initTimeTracking).toHaveBeenCalledTimes(action.reinitialises ? 1 : 0);
  });

  it("logs and reports a failed command without rejecting", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const { deps, actions } = setUp();
    const done = actions[action.name]();
    await act(async () => {});
    bridge.reject(bridge.calls[0], "Failed to clear local storage: denied");
    await act(() => expect(done).resolves.toBeUndefined());
    expect(consoleError).toHaveBeenCalledWith(
      action.logLine,
      "Failed to clear local storage: denied",
    );
    expect(deps.setStatusMessage).toHaveBeenCalledWith(action.failure);
    expect(deps.initTimeTracking).not.toHaveBeenCalled();
  });
});

describe("handleClearCache", () => {
  it("waits for the ending save of the open session before the page reloads", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const { deps, actions } = setUp();
    let saved!: () => void;
    deps.saveBeforeLeaving.mockImplementation(
      () => new Promise<void>((resolve) => (saved = resolve)),
    );

    const done = actions.handleClearCache();
    await act(async () => {});
    expect(deps.saveBeforeLeaving).toHaveBeenCalledTimes(1);
    expect(bridge.calls).toEqual([]);

    saved();
    await act(async () => {});
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["clear_app_cache"]);
    bridge.resolve(bridge.calls[0], null);
    await act(() => done);
  });

  it("does not end the session when the question is declined", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(false);
    const { deps, actions } = setUp();
    await act(() => actions.handleClearCache());
    expect(deps.saveBeforeLeaving).not.toHaveBeenCalled();
  });
});
