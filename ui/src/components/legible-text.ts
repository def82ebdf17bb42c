import type { CSSProperties } from "react";

// Text contrast (WCAG AA) without changing the page's palette or look.

/** The accent gradient of the palette (--primary-gradient). */
export const ACCENT_GRADIENT = "linear-gradient(135deg, #667eea 0%, #764ba2 100%)";

/**
 * Text painted with the accent gradient: the gradient itself stays, under a white veil that
 * lifts its dark purple end to a readable tint (#764ba2 alone is 2.9:1 on the dark header).
 */
export const accentGradientText: CSSProperties = {
  background: `linear-gradient(rgba(255, 255, 255, 0.3), rgba(255, 255, 255, 0.3)), ${ACCENT_GRADIENT}`,
  WebkitBackgroundClip: "text",
  backgroundClip: "text",
  WebkitTextFillColor: "transparent",
};

/**
 * The style sheet's dark halo (--dark-halo) around coloured text on a translucent panel, where
 * the accent blue and the alert red alone read at about 4:1.
 */
export const darkHalo: CSSProperties = { textShadow: "var(--dark-halo)" };

/** A soft dark shadow under white text on the accent gradient (4.5:1 at its light end). */
export const softShadow: CSSProperties = {
  textShadow: "0 0 2px rgba(10, 11, 30, 0.5), 0 1px 3px rgba(10, 11, 30, 0.5)",
};
