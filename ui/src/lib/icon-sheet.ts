import {
  ICON_SHEET_INTEGRITY,
  ICON_SHEET_URL,
  ICON_SHEET_WAIT_MS,
  PACKED_ICON_SHEET_PATH,
} from "../config/icon-sheet";

function addSheet(doc: Document, href: string): HTMLLinkElement {
  const link = doc.createElement("link");
  link.rel = "stylesheet";
  link.href = href;
  link.setAttribute("integrity", ICON_SHEET_INTEGRITY);
  link.setAttribute("crossorigin", "anonymous");
  link.setAttribute("referrerpolicy", "no-referrer");
  // A sheet for another medium never holds up rendering; it applies once it has arrived.
  link.media = "print";
  link.addEventListener("load", () => {
    link.media = "all";
  });
  doc.head.appendChild(link);
  return link;
}

/**
 * Loads the icon sheet without holding up the first paint: the page draws at once and the icons
 * appear when the sheet arrives. When the public copy fails (offline, a refused digest) or has
 * not arrived within `waitMs`, the copy packed into the program is used instead: the public
 * sheet's element leaves the document, so a late answer is neither parsed nor applied and its
 * fonts are not fetched a second time.
 */
export function loadIconSheet(doc: Document = document, waitMs = ICON_SHEET_WAIT_MS): void {
  let settled = false;
  const settle = (): boolean => {
    if (settled) return false;
    settled = true;
    clearTimeout(timer);
    return true;
  };
  const usePackedCopy = () => {
    if (!settle()) return;
    remote.remove();
    addSheet(doc, PACKED_ICON_SHEET_PATH);
  };
  const timer = setTimeout(usePackedCopy, waitMs);
  const remote = addSheet(doc, ICON_SHEET_URL);
  remote.addEventListener("load", settle);
  remote.addEventListener("error", usePackedCopy);
}
