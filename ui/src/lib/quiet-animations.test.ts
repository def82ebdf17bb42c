import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ANIMATIONS_IDLE_CLASS,
  ANIMATIONS_PAUSED_CLASS,
  QUIET_AFTER_MS,
  createAnimationQuieter,
  type AnimationQuieter,
} from "./quiet-animations";

// The learner may sit still this long at most before the endless animations stop.
const IDLE_LIMIT_MS = 30_000;

let visibility: DocumentVisibilityState;
let quieter: AnimationQuieter;
const root = document.documentElement;
const paused = () => root.classList.contains(ANIMATIONS_PAUSED_CLASS);
const idle = () => root.classList.contains(ANIMATIONS_IDLE_CLASS);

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
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("createAnimationQuieter while the window is away", () => {
  it("pauses a moment after the window loses the focus and resumes at once when it comes back", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1);
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(paused()).toBe(true);

    quieter.windowFocused();
    expect(paused()).toBe(false);
  });

  it("does not pause for a focus lost for a shorter time", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1000);
    quieter.windowFocused();
    vi.advanceTimersByTime(QUIET_AFTER_MS * 3);
    expect(paused()).toBe(false);
  });

  it("counts from the first blur: a second blur does not push the pause back", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1000);
    quieter.windowBlurred();
    vi.advanceTimersByTime(1000);
    expect(paused()).toBe(true);
  });

  it("pauses a moment after the document is hidden and resumes at once when it is shown", () => {
    setVisibility("hidden");
    vi.advanceTimersByTime(QUIET_AFTER_MS - 1);
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(paused()).toBe(true);

    setVisibility("visible");
    expect(paused()).toBe(false);
  });

  it("shown again without the focus: runs at once, and goes quiet again after the delay", () => {
    quieter.windowBlurred();
    setVisibility("hidden");
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    expect(paused()).toBe(true);

    setVisibility("visible");
    expect(paused()).toBe(false);
    vi.advanceTimersByTime(QUIET_AFTER_MS);
    expect(paused()).toBe(true);
  });

  it("input on an unfocused window does not wake what the blur paused", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(IDLE_LIMIT_MS);
    expect(paused()).toBe(true);
    expect(idle()).toBe(true);

    document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
    expect(idle()).toBe(false);
    expect(paused()).toBe(true);
  });
});

describe("createAnimationQuieter while nobody moves", () => {
  // Where the last input falls between the page's looks for input must not matter.
  it.each([0, 1, 7_500, 14_999, 15_000, 29_999])(
    "stops at most 30 s after the last input (last input %i ms after the first look began)",
    (lastInputAt) => {
      vi.advanceTimersByTime(lastInputAt);
      document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
      vi.advanceTimersByTime(10_000);
      expect(idle()).toBe(false);

      vi.advanceTimersByTime(IDLE_LIMIT_MS - 10_000);
      expect(idle()).toBe(true);
    },
  );

  it("keeps running as long as the learner keeps moving, however long", () => {
    for (let second = 0; second < 600; second += 1) {
      vi.advanceTimersByTime(1000);
      document.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "j" }));
      expect(idle()).toBe(false);
    }
  });

  const scroller = () => {
    const element = document.createElement("div");
    document.body.appendChild(element);
    return element;
  };
  // Each kind of input, sent where a browser sends it; "scroll" neither bubbles nor reaches
  // the document from an inner scrolling element except in the capture phase.
  const inputs: Array<{ kind: string; send: () => void }> = [
    {
      kind: "mousemove",
      send: () => document.body.dispatchEvent(new MouseEvent("mousemove", { bubbles: true })),
    },
    {
      kind: "pointermove",
      send: () => document.body.dispatchEvent(new Event("pointermove", { bubbles: true })),
    },
    {
      kind: "pointerdown",
      send: () => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })),
    },
    {
      kind: "mousedown",
      send: () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
    },
    {
      kind: "wheel",
      send: () => document.body.dispatchEvent(new WheelEvent("wheel", { bubbles: true })),
    },
    {
      kind: "keydown",
      send: () =>
        document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "Tab" })),
    },
    {
      kind: "touchstart",
      send: () => document.body.dispatchEvent(new Event("touchstart", { bubbles: true })),
    },
    {
      kind: "scroll of an inner element",
      send: () => scroller().dispatchEvent(new Event("scroll")),
    },
    {
      kind: "focus moved",
      send: () => scroller().dispatchEvent(new FocusEvent("focusin", { bubbles: true })),
    },
    { kind: "the window focused again", send: () => quieter.windowFocused() },
  ];

  it.each(inputs)("resumes at once on $kind, and stops again when it is the last", ({ send }) => {
    vi.advanceTimersByTime(IDLE_LIMIT_MS);
    expect(idle()).toBe(true);

    send();
    expect(idle()).toBe(false);
    vi.advanceTimersByTime(IDLE_LIMIT_MS);
    expect(idle()).toBe(true);
  });

  it("an input still reaches it when the element under it stops the event", () => {
    const button = scroller();
    button.addEventListener("keydown", (event) => event.stopPropagation());
    vi.advanceTimersByTime(IDLE_LIMIT_MS);
    button.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "Enter" }));
    expect(idle()).toBe(false);
  });

  it("does constant work per input: no timer and no class change for a stream of events", () => {
    const setTimer = vi.spyOn(globalThis, "setTimeout");
    const clearTimer = vi.spyOn(globalThis, "clearTimeout");
    const classChanges: MutationRecord[] = [];
    const observer = new MutationObserver((records) => classChanges.push(...records));
    observer.observe(root, { attributes: true, attributeFilter: ["class"] });

    for (let i = 0; i < 5_000; i += 1) {
      document.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: i % 640 }));
    }
    classChanges.push(...observer.takeRecords());
    observer.disconnect();

    expect(setTimer).not.toHaveBeenCalled();
    expect(clearTimer).not.toHaveBeenCalled();
    expect(classChanges).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("lets everything run and stops listening once detached", () => {
    quieter.windowBlurred();
    vi.advanceTimersByTime(IDLE_LIMIT_MS);
    quieter.detach();
    expect(paused()).toBe(false);
    expect(idle()).toBe(false);

    setVisibility("hidden");
    vi.advanceTimersByTime(IDLE_LIMIT_MS * 2);
    expect(paused()).toBe(false);
    expect(idle()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
