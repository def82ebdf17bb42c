import { useEffect, useState } from "react";
import { createAnimationQuieter, type AnimationQuieter } from "../lib/quiet-animations";

/**
 * Holds the page's animations still while nobody looks. The window's focus and blur come in
 * through the returned handlers (the page's event listeners call them); the document's
 * visibility is followed here. Changes no state, so it never renders the page.
 */
export function useQuietAnimations(): Pick<AnimationQuieter, "windowFocused" | "windowBlurred"> {
  const [quieter] = useState(() => createAnimationQuieter());
  useEffect(() => {
    quieter.attach();
    return () => quieter.detach();
  }, [quieter]);
  return quieter;
}
