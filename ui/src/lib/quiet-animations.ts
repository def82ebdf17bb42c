import { LEARNER_INPUT_EVENTS, PASSIVE_CAPTURE } from "./learner-input";

/** How long the window may be away (blurred or hidden) before its animations stop. */
export const QUIET_AFTER_MS = 3000;
/**
 * How often the page looks back for input. Animations stop at the first look that finds none
 * since the one before, so between one and two periods after the last input: at most 30 s.
 */
export const IDLE_CHECK_MS = 15_000;
/** The root element's class that holds every animation still (see the style sheet). */
export const ANIMATIONS_PAUSED_CLASS = "animations-paused";
/**
 * The root element's class while nobody has touched the page for a while: the endless
 * animations hold still, the spinners of a running wait keep turning.
 */
export const ANIMATIONS_IDLE_CLASS = "animations-idle";

/**
 * The root element's class when the web view draws without compositing (no usable GPU). The
 * shell writes it into the document's markup, so it is there before the first paint; the style
 * sheet then keeps the endless animations still for good and fades only colours.
 */
export const DRAWN_IN_SOFTWARE_CLASS = "drawn-in-software";

/**
 * Every kind of input a learner gives, all taken in the capture phase, where they pass the
 * document whatever the element does with them; "focusin" covers focus moved by assistive
 * technology.
 */
const INPUT_EVENTS = [...LEARNER_INPUT_EVENTS, "scroll", "focusin"] as const;

export interface AnimationQuieter {
  windowFocused(): void;
  windowBlurred(): void;
  /** Starts following the document's visibility and the learner's input. */
  attach(): void;
  /** Stops following them, cancels pending pauses and lets the animations run. */
  detach(): void;
}

/**
 * Pauses the page's endless animations while nobody looks or moves, so that a dashboard left
 * open beside other work costs next to nothing: QUIET_AFTER_MS after the window lost the focus
 * or the document was hidden, and once no input has come for an idle check period. Each
 * condition ends at once: focus, shown again, the first input of any kind. The pause keeps
 * the look: `animation-play-state` freezes every animation where it is.
 *
 * An input event costs one assignment while the animations run (and one class change on the
 * first input after a pause); no timer is touched per event.
 */
export function createAnimationQuieter(
  root: HTMLElement = document.documentElement,
  doc: Document = document,
): AnimationQuieter {
  let blurred = false;
  let awayTimer: ReturnType<typeof setTimeout> | undefined;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;
  let inputSinceCheck = false;
  let idle = false;

  const cancelAway = () => {
    if (awayTimer !== undefined) clearTimeout(awayTimer);
    awayTimer = undefined;
  };
  const cancelIdle = () => {
    if (idleTimer !== undefined) clearTimeout(idleTimer);
    idleTimer = undefined;
  };
  const away = () => blurred || doc.visibilityState === "hidden";
  const updateAway = () => {
    if (!away()) {
      cancelAway();
      root.classList.remove(ANIMATIONS_PAUSED_CLASS);
    } else if (awayTimer === undefined && !root.classList.contains(ANIMATIONS_PAUSED_CLASS)) {
      awayTimer = setTimeout(() => {
        awayTimer = undefined;
        root.classList.add(ANIMATIONS_PAUSED_CLASS);
      }, QUIET_AFTER_MS);
    }
  };

  const checkIdle = () => {
    idleTimer = undefined;
    if (inputSinceCheck) {
      inputSinceCheck = false;
      idleTimer = setTimeout(checkIdle, IDLE_CHECK_MS);
      return;
    }
    idle = true;
    root.classList.add(ANIMATIONS_IDLE_CLASS);
  };
  const startIdleChecks = () => {
    cancelIdle();
    inputSinceCheck = false;
    idleTimer = setTimeout(checkIdle, IDLE_CHECK_MS);
  };
  const wake = () => {
    idle = false;
    root.classList.remove(ANIMATIONS_IDLE_CLASS);
    startIdleChecks();
  };
  const inputSeen = () => {
    if (idle) wake();
    else inputSinceCheck = true;
  };

  const visibilityChanged = () => {
    // Shown again: resume now, even if the focus has not come back yet; a window still without
    // the focus goes quiet again after the delay.
    if (doc.visibilityState === "visible") {
      cancelAway();
      root.classList.remove(ANIMATIONS_PAUSED_CLASS);
    }
    updateAway();
  };

  return {
    windowFocused() {
      blurred = false;
      updateAway();
      // Coming back to the window is the learner's doing, as any input is.
      inputSeen();
    },
    windowBlurred() {
      blurred = true;
      updateAway();
    },
    attach() {
      doc.addEventListener("visibilitychange", visibilityChanged);
      for (const type of INPUT_EVENTS) doc.addEventListener(type, inputSeen, PASSIVE_CAPTURE);
      updateAway();
      startIdleChecks();
    },
    detach() {
      doc.removeEventListener("visibilitychange", visibilityChanged);
      for (const type of INPUT_EVENTS) doc.removeEventListener(type, inputSeen, PASSIVE_CAPTURE);
      cancelAway();
      cancelIdle();
      idle = false;
      root.classList.remove(ANIMATIONS_PAUSED_CLASS, ANIMATIONS_IDLE_CLASS);
    },
  };
}
