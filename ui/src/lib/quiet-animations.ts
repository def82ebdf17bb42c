/** How long the window may be away before its animations stop. */
export const QUIET_AFTER_MS = 3000;
/** The root element's class that holds every animation still (see the style sheet). */
export const ANIMATIONS_PAUSED_CLASS = "animations-paused";

export interface AnimationQuieter {
  windowFocused(): void;
  windowBlurred(): void;
  /** Starts following the document's visibility. */
  attach(): void;
  /** Stops following it, cancels a pending pause and lets the animations run. */
  detach(): void;
}

/**
 * Pauses the page's animations while nobody looks: QUIET_AFTER_MS after the window lost the
 * focus or the document was hidden, and resumes them at once when the window is focused or the
 * document shown again (unless the other condition still holds).
 */
export function createAnimationQuieter(
  root: HTMLElement = document.documentElement,
  doc: Document = document,
): AnimationQuieter {
  let blurred = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  const update = () => {
    if (!blurred && doc.visibilityState !== "hidden") {
      cancel();
      root.classList.remove(ANIMATIONS_PAUSED_CLASS);
    } else if (timer === undefined && !root.classList.contains(ANIMATIONS_PAUSED_CLASS)) {
      timer = setTimeout(() => {
        timer = undefined;
        root.classList.add(ANIMATIONS_PAUSED_CLASS);
      }, QUIET_AFTER_MS);
    }
  };
  const visibilityChanged = () => {
    // Shown again: resume now, even if the focus has not come back yet; a window still without
    // the focus goes quiet again after the delay.
    if (doc.visibilityState === "visible") {
      cancel();
      root.classList.remove(ANIMATIONS_PAUSED_CLASS);
    }
    update();
  };

  return {
    windowFocused() {
      blurred = false;
      update();
    },
    windowBlurred() {
      blurred = true;
      update();
    },
    attach() {
      doc.addEventListener("visibilitychange", visibilityChanged);
      update();
    },
    detach() {
      doc.removeEventListener("visibilitychange", visibilityChanged);
      cancel();
      root.classList.remove(ANIMATIONS_PAUSED_CLASS);
    },
  };
}
