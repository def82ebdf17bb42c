import { useEffect, useState } from "react";
import { greetingForHour } from "../lib/greeting";

/** The greeting for the hour at which the page started; it is not updated later. */
export function useGreeting(): string {
  const [greeting, setGreeting] = useState("");

  useEffect(() => {
    setGreeting(greetingForHour(new Date().getHours()));
  }, []);

  return greeting;
}
