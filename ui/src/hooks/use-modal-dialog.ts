import { useLayoutEffect, useRef, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not(:disabled)",
  "input:not(:disabled)",
  "select:not(:disabled)",
  "textarea:not(:disabled)",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/** The elements of `container` that Tab reaches, in order. */
export function tabbableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.tabIndex >= 0 && !element.closest("[inert]") && !element.hidden,
  );
}

/**
 * Marks every element outside `keep` inert: the siblings of `keep` and of each of its ancestors
 * up to the body. Returns the function that takes back exactly what it marked.
 */
function makeOthersInert(keep: HTMLElement): () => void {
  const marked: Element[] = [];
  for (let node: HTMLElement | null = keep; node && node !== document.body;) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children)) {
      if (sibling === node || sibling.hasAttribute("inert")) continue;
      if (sibling instanceof HTMLScriptElement || sibling instanceof HTMLStyleElement) continue;
      sibling.setAttribute("inert", "");
      marked.push(sibling);
    }
    node = parent;
  }
  return () => marked.forEach((element) => element.removeAttribute("inert"));
}

export interface ModalDialogOptions {
  /** The whole modal layer (overlay and dialog); everything outside it turns inert. */
  layerRef: RefObject<HTMLElement>;
  /** The dialog; focus stays inside it. */
  dialogRef: RefObject<HTMLElement>;
  /** Where focus goes when the dialog opens; the dialog's first control when not given. */
  initialFocusRef?: RefObject<HTMLElement>;
  /**
   * Where focus returns when the dialog closes if nothing had the focus when it opened (a click
   * that does not focus its button, as in WebKit).
   */
  returnFocusRef?: RefObject<HTMLElement>;
  /** Called for Escape. */
  onClose: () => void;
}

/**
 * Modal behaviour for a dialog shown while its component is mounted: the rest of the page is
 * inert, focus moves in, Tab and Shift+Tab wrap inside the dialog, Escape closes it, and focus
 * returns to the opener when it goes.
 */
export function useModalDialog(options: ModalDialogOptions): void {
  const optionsRef = useRef(options);
  optionsRef.current = options;

  useLayoutEffect(() => {
    const { layerRef, dialogRef, initialFocusRef, returnFocusRef } = optionsRef.current;
    const layer = layerRef.current;
    const dialog = dialogRef.current;
    if (!layer || !dialog) return undefined;

    const active = document.activeElement;
    const opener =
      active instanceof HTMLElement && active !== document.body && !layer.contains(active)
        ? active
        : null;
    const releaseInert = makeOthersInert(layer);
    const first = () => initialFocusRef?.current ?? tabbableIn(dialog)[0] ?? dialog;
    first().focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (event.key === "Escape") {
        event.preventDefault();
        optionsRef.current.onClose();
        return;
      }
      if (event.key !== "Tab") return;
      const tabbable = tabbableIn(dialog);
      if (tabbable.length === 0) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const current = document.activeElement;
      const inside = current instanceof HTMLElement && dialog.contains(current);
      const [head, tail] = [tabbable[0], tabbable[tabbable.length - 1]];
      if (event.shiftKey && (!inside || current === head || current === dialog)) {
        event.preventDefault();
        tail.focus();
      } else if (!event.shiftKey && (!inside || current === tail)) {
        event.preventDefault();
        head.focus();
      }
    };
    // Focus that reaches anything outside the dialog (a click on the overlay, the page's own
    // code) is brought back.
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && !dialog.contains(event.target)) first().focus();
    };
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("focusin", onFocusIn);

    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("focusin", onFocusIn);
      releaseInert();
      const target = opener?.isConnected ? opener : returnFocusRef?.current;
      target?.focus();
    };
  }, []);
}
