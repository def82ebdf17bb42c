import { useEffect, useState } from "react";

/**
 * The current time in milliseconds, refreshed every `intervalMs` while the caller is shown. For
 * figures that run with the clock, so that they need no render from anything else.
 */
export function useNow(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}
