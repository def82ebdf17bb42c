import { useEffect, useRef } from "react";
import { createParticles } from "../lib/particles";

/** Fills the particle layer the first time it is on screen, and never again in this page load. */
export function useParticles(layerOnScreen: boolean): void {
  const created = useRef(false);

  useEffect(() => {
    if (!layerOnScreen || created.current) return;
    created.current = true;
    createParticles();
  }, [layerOnScreen]);
}
