import { useEffect, useRef } from "react";

export interface PageEventHandlers {
  onWindowFocused: () => void;
  onWindowBlurred: () => void;
  onWindowClosing: () => void;
}

/**
 * Listens for the window events that the shell dispatches on the page. The listeners are
 * attached once and always call the latest handlers, so renders do not re-attach them.
 */
export function usePageEvents(handlers: PageEventHandlers): void {
  const handlersRef = useRef(handlers);
  useEffect(() => {
    handlersRef.current = handlers;
  });

  useEffect(() => {
    const focused = () => handlersRef.current.onWindowFocused();
    const blurred = () => handlersRef.current.onWindowBlurred();
    const closing = () => handlersRef.current.onWindowClosing();

    window.addEventListener("zarnWindowFocused", focused);
    window.addEventListener("zarnWindowBlurred", blurred);
    window.addEventListener("zarnWindowClosing", closing);
    return () => {
      window.removeEventListener("zarnWindowFocused", focused);
      window.removeEventListener("zarnWindowBlurred", blurred);
      window.removeEventListener("zarnWindowClosing", closing);
    };
  }, []);
}
