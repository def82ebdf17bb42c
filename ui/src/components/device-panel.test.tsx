import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LocalTimeData } from "../types/time-data";
import { DevicePanel, type DevicePanelProps } from "./device-panel";

const DEVICE = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop workstation",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};
const RECORD: LocalTimeData = {
  device_id: DEVICE.device_id,
  sessions: [{ start_time: 1765800000, end_time: 1765803725, duration: 3725 }],
  last_sync: 1765790000,
  total_unsync_time: 3725,
};
const NOW = new Date("2026-12-15T10:00:00Z").getTime();

function renderPanel(overrides: Partial<DevicePanelProps> = {}) {
  const props: DevicePanelProps = {
    deviceInfo: DEVICE,
    timeRecord: RECORD,
    isTracking: true,
    sessionStartAt: NOW - 75_500,
    unstoredSeconds: 0,
    isSyncing: false,
    statusMessage: "",
    onClose: vi.fn(),
    onSync: vi.fn(),
    onClearCache: vi.fn(),
    onClearLocalStorage: vi.fn(),
    ...overrides,
  };
  const { rerender } = render(<DevicePanel {...props} />);
  return {
    ...props,
    rerender: (changes: Partial<DevicePanelProps>) =>
      rerender(<DevicePanel {...props} {...changes} />),
  };
}

function valueOf(label: string): string | null {
  const row = screen.getByText(label).closest("tr");
  return row ? row.cells[1].textContent : null;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("DevicePanel", () => {
  it("shows the device, the time figures and both blocks' actions", () => {
    vi.useFakeTimers({ now: NOW });
    const props = renderPanel();

    expect(valueOf("Device ID")).toBe(DEVICE.device_id);
    expect(valueOf("Type")).toBe("Desktop Workstation");
    expect(valueOf("Operating System")).toBe("Debian GNU/Linux 12");
    expect(valueOf("App Version")).toBe("1.0.0");
    expect(valueOf("Unsaved Time")).toBe("1h 2m 5s");
    expect(valueOf("Last Sync")).toBe(new Date(RECORD.last_sync * 1000).toLocaleString());
    expect(valueOf("Current Session")).toBe("1m 15s");

    fireEvent.click(screen.getByRole("button", { name: /Sync Time Now/ }));
    fireEvent.click(screen.getByRole("button", { name: /Clear Cache/ }));
    fireEvent.click(screen.getByRole("button", { name: /Clear Local Storage/ }));
    expect(props.onSync).toHaveBeenCalledTimes(1);
    expect(props.onClearCache).toHaveBeenCalledTimes(1);
    expect(props.onClearLocalStorage).toHaveBeenCalledTimes(1);
    expect(screen.getByText("This device is registered for secure access to Korvel")).toBeVisible();
  });

  it("moves the current session figure once a second by itself while open", () => {
    vi.useFakeTimers({ now: NOW });
    renderPanel();
    expect(valueOf("Current Session")).toBe("1m 15s");
    act(() => vi.advanceTimersByTime(1000));
    expect(valueOf("Current Session")).toBe("1m 16s");
    act(() => vi.advanceTimersByTime(60_000));
    expect(valueOf("Current Session")).toBe("2m 16s");
  });

  it.each<[string, number, string | null]>([
    ["nothing", 0, null],
    ["a failed ending save", 65, "⚠️ 1m 5s"],
  ])("after %s shows the time not yet stored: %s", (_name, seconds, shown) => {
    renderPanel({ unstoredSeconds: seconds });
    if (shown === null) {
      expect(screen.queryByText("Not Yet Stored")).not.toBeInTheDocument();
    } else {
      expect(valueOf("Not Yet Stored")).toBe(shown);
    }
  });

  it("reads Inactive while no session is tracked", () => {
    renderPanel({ isTracking: false });
    expect(valueOf("Current Session")).toBe("Inactive");
  });

  it("keeps the sync button focused but unavailable while a sync runs", () => {
    const props = renderPanel();
    const button = screen.getByRole("button", { name: /Sync Time Now/ });
    button.focus();
    fireEvent.keyDown(button, { key: "Enter" });
    fireEvent.click(button);
    expect(props.onSync).toHaveBeenCalledTimes(1);

    props.rerender({ isSyncing: true });
    const syncing = screen.getByRole("button", { name: /Syncing\.\.\./ });
    expect(syncing).toBe(button);
    expect(document.activeElement).toBe(button);
    expect(syncing).toHaveAttribute("aria-disabled", "true");
    expect(syncing.querySelector("i")).toHaveClass("fa-spinner", "fa-spin");
    expect(syncing).toHaveStyle({ cursor: "not-allowed" });
    fireEvent.click(syncing);
    expect(props.onSync).toHaveBeenCalledTimes(1);

    props.rerender({ isSyncing: false });
    expect(button).toHaveAttribute("aria-disabled", "false");
    fireEvent.click(button);
    expect(props.onSync).toHaveBeenCalledTimes(2);
  });

  it("shows the status line in its colour only beside a held record", () => {
    renderPanel({ statusMessage: "⚠️ Sync failed, will retry later" });
    expect(screen.getByRole("status")).toHaveTextContent("⚠️ Sync failed, will retry later");
    expect(screen.getByText("⚠️ Sync failed, will retry later")).toHaveStyle({ color: "#f39c12" });
  });

  it("has the status line's live region before its first message, and keeps it", () => {
    const props = renderPanel({ statusMessage: "" });
    const region = screen.getByRole("status");
    expect(region).toBeEmptyDOMElement();

    props.rerender({ statusMessage: "🔄 Syncing time data..." });
    expect(screen.getByRole("status")).toBe(region);
    expect(region).toHaveTextContent("🔄 Syncing time data...");
  });

  it("without a record or a status keeps the device and maintenance blocks but no time block", () => {
    renderPanel({ timeRecord: null, statusMessage: "" });
    expect(screen.getByText("Device ID")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Clear Cache/ })).toBeInTheDocument();
    expect(screen.queryByText("Time Tracking")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Sync Time Now/ })).not.toBeInTheDocument();
  });

  it("without a record shows why: the time block with its status, and no figures of a record", () => {
    renderPanel({ timeRecord: null, statusMessage: "⚠️ Time tracking initialization failed" });
    expect(screen.getByText("Time Tracking")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("⚠️ Time tracking initialization failed");
    expect(screen.queryByText("Unsaved Time")).not.toBeInTheDocument();
    expect(screen.queryByText("Last Sync")).not.toBeInTheDocument();
    expect(screen.getByText("Current Session")).toBeInTheDocument();
  });

  it("without device information shows only the title, the loading line and the note", () => {
    renderPanel({ deviceInfo: null });
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Loading device information...")).toBeInTheDocument();
    expect(within(dialog).queryByRole("table")).not.toBeInTheDocument();
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Close"]);
    expect(dialog).toHaveTextContent(
      "Device InformationLoading device information...This device is registered for secure access to Korvel",
    );
  });

  it("closes from the overlay and the close button, not from inside the box", () => {
    const props = renderPanel();
    fireEvent.click(screen.getByRole("dialog"));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("dialog").parentElement as HTMLElement);
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});

/** A page with the button that opens the panel and a link behind it. */
function PageWithPanel({ focusOpener }: { focusOpener: boolean }) {
  const [open, setOpen] = useState(false);
  const openerRef = useRef<HTMLButtonElement>(null);
  return (
    <>
      <main>
        <button
          ref={openerRef}
          type="button"
          onClick={() => {
            // A click in WebKit does not focus the button; the keyboard does.
            if (focusOpener) openerRef.current?.focus();
            setOpen(true);
          }}
        >
          Device information
        </button>
        <a href="#behind">Behind the panel</a>
      </main>
      {open && (
        <DevicePanel
          deviceInfo={DEVICE}
          timeRecord={RECORD}
          isTracking
          sessionStartAt={NOW}
          unstoredSeconds={0}
          isSyncing={false}
          statusMessage=""
          onClose={() => setOpen(false)}
          onSync={() => {}}
          onClearCache={() => {}}
          onClearLocalStorage={() => {}}
          returnFocusRef={openerRef}
        />
      )}
    </>
  );
}

function openPanel(focusOpener = true): HTMLElement {
  render(<PageWithPanel focusOpener={focusOpener} />);
  const opener = screen.getByRole("button", { name: "Device information" });
  fireEvent.click(opener);
  return opener;
}

const focused = () => document.activeElement as HTMLElement;
const nameOf = (element: HTMLElement) =>
  element.getAttribute("aria-label") ?? element.textContent?.trim();

describe("DevicePanel as a modal dialog", () => {
  it("is a modal dialog named by its title, and focus moves to its Close button", () => {
    openPanel();
    const dialog = screen.getByRole("dialog", { name: "Device Information" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(focused()).toBe(within(dialog).getByRole("button", { name: "Close" }));
  });

  it("keeps Tab and Shift+Tab inside: the last control wraps to the first and back", () => {
    openPanel();
    const order = within(screen.getByRole("dialog"))
      .getAllByRole("button")
      .map((button) => nameOf(button));
    expect(order).toEqual(["Close", "Sync Time Now", "Clear Cache", "Clear Local Storage"]);

    const steps: Array<[string, boolean, string]> = [
      // [focus before, Shift held, focus after]
      ["Close", true, "Clear Local Storage"],
      ["Clear Local Storage", false, "Close"],
    ];
    for (const [before, shiftKey, after] of steps) {
      expect(nameOf(focused())).toBe(before);
      fireEvent.keyDown(focused(), { key: "Tab", shiftKey });
      expect(nameOf(focused())).toBe(after);
    }
  });

  it("makes the rest of the page inert while open, and only while open", () => {
    openPanel();
    const main = screen.getByRole("main", { hidden: true });
    expect(main).toHaveAttribute("inert");
    expect(screen.getByRole("dialog").closest("[inert]")).toBeNull();

    fireEvent.keyDown(focused(), { key: "Escape" });
    expect(document.querySelectorAll("[inert]")).toHaveLength(0);
  });

  it("brings focus that lands behind it back inside", () => {
    openPanel();
    act(() => screen.getByRole("link", { name: "Behind the panel", hidden: true }).focus());
    expect(nameOf(focused())).toBe("Close");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(focused(), { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["a click on the overlay", () => fireEvent.click(screen.getByRole("dialog").parentElement!)],
  ])("closes on %s and gives focus back to the button that opened it", (_how, close) => {
    const opener = openPanel();
    close();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(focused()).toBe(opener);
  });

  it("gives focus back to the opener even when the opening click did not focus it", () => {
    const opener = openPanel(false);
    fireEvent.keyDown(focused(), { key: "Escape" });
    expect(focused()).toBe(opener);
  });
});
