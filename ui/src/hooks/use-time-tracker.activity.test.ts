// What counts as the learner's activity, and how its absence ends a session.

import { fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import {
  setUpTrackerTests,
  T,
  bridge,
  closed,
  record,
  at,
  startTracker,
  activity,
  logged,
} from "../testing/time-tracker-harness";
import type { TimeSession } from "../types/time-data";

setUpTrackerTests();

// ---- what counts as activity ---------------------------------------------------------------

function scroller(): HTMLElement {
  const element = document.createElement("div");
  document.body.append(element);
  return element;
}

describe("activity", () => {
  it.each<[string, () => void]>([
    ["a pointer movement", () => fireEvent.pointerMove(document.body)],
    ["a pointer press", () => fireEvent.pointerDown(document.body)],
    ["a mouse movement", () => fireEvent.mouseMove(document)],
    ["a wheel turn", () => fireEvent.wheel(document.body)],
    ["PageDown", () => fireEvent.keyDown(document.body, { key: "PageDown" })],
    ["an arrow key", () => fireEvent.keyDown(document.body, { key: "ArrowDown" })],
    ["a space", () => fireEvent.keyDown(document.body, { key: " " })],
    ["a touch", () => fireEvent.touchStart(document.body)],
    ["a scroll of the document", () => fireEvent.scroll(document)],
    ["a scroll inside an element", () => fireEvent.scroll(scroller())],
  ])("%s starts a session and keeps it from timing out", async (_name, input) => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());

    await at(20);
    input();
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 20) * 1000);

    await at(250);
    input();
    await at(549);
    expect(current().isTracking).toBe(true);
    await at(550);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 10), closed(T + 20, T + 250)], T));
  });

  it.each<[string, () => void]>([
    ["a key release", () => fireEvent.keyUp(document.body, { key: "a" })],
    ["a window resize", () => fireEvent(window, new Event("resize"))],
  ])("%s is not activity", async (_name, input) => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(20);
    input();
    expect(current().isTracking).toBe(false);
  });

  it("renders nothing for activity while a session runs, and once for the input that starts one", async () => {
    const { renders, does } = await startTracker();
    const inputs = [
      () => fireEvent.pointerMove(document.body),
      () => fireEvent.mouseMove(document),
      () => fireEvent.wheel(document.body),
      () => fireEvent.scroll(document),
      () => fireEvent.keyDown(document.body, { key: "ArrowDown" }),
    ];
    await at(10);
    const before = renders();
    let events = 0;
    for (let round = 0; round < 200; round += 1) {
      for (const input of inputs) {
        input();
        events += 1;
      }
    }
    const whileTracking = renders() - before;
    console.info(`[ FIGURE ] ${events} activity events while tracking: ${whileTracking} renders`);
    expect(whileTracking).toBe(0);

    await does((tracker) => tracker.handleWindowBlurred());
    const afterBlur = renders();
    for (const input of inputs) input();
    expect(renders() - afterBlur).toBe(1);
  });
});

describe("the inactivity timeout", () => {
  it.each<[string, number[], number, TimeSession[]]>([
    ["no input after the page loaded", [], 300, []],
    ["input that stopped at 100 s", [100], 400, [closed(T, T + 100)]],
    ["input that stopped at 4 s, under the minimum", [4], 304, []],
    ["input that stopped at 5 s", [5], 305, [closed(T, T + 5)]],
    ["input every minute until 240 s", [60, 120, 180, 240], 540, [closed(T, T + 240)]],
    ["input until 250 s, saved open at 300 s", [250], 550, [closed(T, T + 250)]],
  ])("after %s ends the session at the last input", async (_name, inputs, endsAt, stored) => {
    const { current } = await startTracker();
    for (const input of inputs) {
      await at(input);
      activity();
    }

    await at(endsAt - 1);
    expect(current().isTracking).toBe(true);
    await at(endsAt);
    expect(current().isTracking).toBe(false);
    expect(logged("User inactive, ending session")).toBe(true);
    expect(bridge.stored?.sessions).toEqual(stored);

    // The idle minutes that follow are not counted either.
    await at(endsAt + 900);
    expect(bridge.stored?.sessions).toEqual(stored);
  });

  it("starts a new session at the next input after the timeout", async () => {
    const { current } = await startTracker();
    await at(100);
    activity();
    await at(400);
    expect(current().isTracking).toBe(false);

    await at(500);
    activity();
    expect(current().isTracking).toBe(true);
    expect(current().sessionStartAt).toBe((T + 500) * 1000);
    expect(logged("Activity detected - starting new session")).toBe(true);

    await at(550);
    activity();
    await at(849);
    expect(current().isTracking).toBe(true);
    await at(850);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 100), closed(T + 500, T + 550)], T));
  });

  it("counts a focused window without input as idle after the timeout", async () => {
    const { current, does } = await startTracker();
    await at(10);
    await does((tracker) => tracker.handleWindowBlurred());
    await at(20);
    await does((tracker) => tracker.handleWindowFocused());
    await at(319);
    expect(current().isTracking).toBe(true);
    await at(320);
    expect(current().isTracking).toBe(false);
    expect(bridge.stored).toEqual(record([closed(T, T + 10)], T));
  });
});
