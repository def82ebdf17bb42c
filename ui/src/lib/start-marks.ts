// Where the page's start went, on its own clock: performance marks that cost next to nothing and
// that the benchmark reads beside the engine's own timings (navigation, paints).

/** The page script has been fetched and compiled and begins to run. */
export const SCRIPT_RUNNING_MARK = "korvel:script-running";
/** The script's modules have run; the page begins to take over the document's markup. */
export const TAKE_OVER_MARK = "korvel:take-over";

export function markStart(name: typeof SCRIPT_RUNNING_MARK | typeof TAKE_OVER_MARK): void {
  performance.mark(name);
}
