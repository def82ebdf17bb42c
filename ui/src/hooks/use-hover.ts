import { useState } from "react";

export interface HoverHandlers {
  onMouseEnter: () => void;
  onMouseLeave: () => void;
}

/** Whether the pointer is over an element, for inline styles that change under the pointer. */
export function useHover(): [boolean, HoverHandlers] {
  const [hovered, setHovered] = useState(false);
  return [hovered, { onMouseEnter: () => setHovered(true), onMouseLeave: () => setHovered(false) }];
}
