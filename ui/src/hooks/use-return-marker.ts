import { useEffect, useRef } from "react";

/**
 * Handles the address "/?return=true" that brings the user back from the platform: calls
 * `onReturn` and drops the query from the address without a reload or a new history entry.
 */
export function useReturnMarker(onReturn: () => void): void {
  const onReturnRef = useRef(onReturn);
  useEffect(() => {
    onReturnRef.current = onReturn;
  });

  useEffect(() => {
    const params = new URLSearchParams(window.location.search);
    if (params.get("return") !== "true") return;
    onReturnRef.current();
    window.history.replaceState({}, "", "/");
  }, []);
}
