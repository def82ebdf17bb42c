import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ANIMATIONS_PAUSED_CLASS,
  QUIET_AFTER_MS,
  createAnimationQuieter,
  type AnimationQuieter,
} from "./quiet-animations";

let visibility: DocumentVisibilityState;
let quieter: AnimationQuieter;
const paused = () => document.documentElement.classList.contains(ANIMATIONS_PAUSED_CLASS);

function setVisibility(state: DocumentVisibilityState): void {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  quieter = createAnimationQuieter();
  quieter.attach();
});

afterEach(() => {
  quieter.detach();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("createAnimationQuieter", () => {
  it("pauses 3 s after the window loses the focus and resumes at once when it comes back", () => {
    expect(QUIET_AFTER_MS).toBe(3000);
    quieter.windowBlurred();
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1);
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(paused()).toBe(true);

    quieter.windowFocused();
    expect(paused()).toBe(false);
  });

  it("does not pause for a focus lost for less than 3 s", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(2000);
    quieter.windowFocused();
    vi.advanceTimersByTime(10_000);
    expect(paused()).toBe(false);
  });

  it("counts from the first blur: a second blur does not push the pause back", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(2000);
    quieter.windowBlurred();
    vi.advanceTimersByTime(1000);
    expect(paused()).toBe(true);
  });

  it("pauses 3 s after the document is hidden and resumes at once when it is shown", () => {
    setVisibility("hidden");
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1);
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(paused()).toBe(true);

    setVisibility("visible");
    expect(paused()).toBe(false);
  });

  it("shown again without the focus: runs at once, and goes quiet again 3 s later", () => {
    quieter.windowBlurred();
    setVisibility("hidden");
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    expect(paused()).toBe(true);

    setVisibility("visible");
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    expect(paused()).toBe(true);
  });

  it("lets everything run and stops listening once detached", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    quieter.detach();
    expect(paused()).toBe(false);

    setVisibility("hidden");
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    expect(paused()).toBe(false);
  });
});
