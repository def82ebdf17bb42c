// The tracker's two clocks, read together. The wall clock gives the times the record stores; the
// monotonic clock (which no one can set) measures what happened between two readings. Both are
// read at every call, never kept, so a test build that replaces Date.now sees its effect.

/** One reading of both clocks, in milliseconds. */
export interface ClockReading {
  /** Milliseconds since the epoch, as the system clock says. */
  wall: number;
  /** Milliseconds on the page's monotonic clock. */
  mono: number;
}

export function readClock(): ClockReading {
  return { wall: Date.now(), mono: performance.now() };
}
