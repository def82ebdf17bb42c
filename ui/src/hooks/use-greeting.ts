import { useState } from "react";
import { greetingForHour } from "../lib/greeting";

/**
 * The greeting for the hour at which the page started; it is not updated later. Chosen at the
 * first render, as the packed document's own script chose it before the first paint, so the
 * header never shows without it.
 */
export function useGreeting(): string {
  const [greeting] = useState(() => greetingForHour(new Date().getHours()));
  return greeting;
}
