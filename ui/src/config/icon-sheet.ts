// The icon style sheet: the public copy and the one packed into the program. Both are the same
// file, so one integrity digest checks either.

export const ICON_SHEET_URL =
  "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/css/all.min.css";
export const ICON_SHEET_INTEGRITY =
  "sha512-SnH5WK+bZxgPHs44uWIX+LLJAJ9/2PkPKZ5QiAj6Ta86w+fsb2TkcmfRyVX3pBnMFcV7oQPJkl9QevSCWr3W6A==";

/** Where the packed copy lies in the built page; its fonts lie in the sibling "webfonts" folder,
 * where the sheet's relative addresses look for them. */
export const PACKED_ICON_SHEET_PATH = "/fontawesome/css/all.min.css";
export const PACKED_ICON_FONTS_DIR = "/fontawesome/webfonts";

/** How long the public copy may take before the packed one is used. */
export const ICON_SHEET_WAIT_MS = 3000;
