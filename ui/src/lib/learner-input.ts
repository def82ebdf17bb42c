/**
 * What a learner's input looks like to the document. The pointer events have mouse twins that
 * synthetic input (tests, scripts) sends alone. "scroll" does not bubble, so a listener that
 * wants it takes it in the capture phase, where the scrolling of any element passes the document.
 */
export const LEARNER_INPUT_EVENTS = [
  "pointerdown",
  "pointermove",
  "mousedown",
  "mousemove",
  "wheel",
  "keydown",
  "touchstart",
] as const;

export const PASSIVE: AddEventListenerOptions = { passive: true };
export const PASSIVE_CAPTURE: AddEventListenerOptions = { passive: true, capture: true };
