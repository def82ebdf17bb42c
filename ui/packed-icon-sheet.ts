import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { PACKED_ICON_FONTS_DIR, PACKED_ICON_SHEET_PATH } from "./src/config/icon-sheet.ts";

// From the folder, not the module's address: a test in a DOM environment gives modules a web
// address.
const PACKAGE_DIR = `${import.meta.dirname}/node_modules/@fortawesome/fontawesome-free/`;

// The web view reads WOFF2, so the sheet's TrueType alternatives (about 700 kB) stay out of the
// program.
const FONTS = [
  "fa-brands-400.woff2",
  "fa-regular-400.woff2",
  "fa-solid-900.woff2",
  "fa-v4compatibility.woff2",
];

/**
 * Puts the icon sheet of the npm package, the very file the public address serves, and its
 * fonts into the built page, so that the program carries a copy it can show offline.
 */
export function packedIconSheet(): Plugin {
  return {
    name: "korvel-packed-icon-sheet",
    apply: "build",
    generateBundle() {
      const files = [
        { from: "css/all.min.css", to: PACKED_ICON_SHEET_PATH },
        ...FONTS.map((font) => ({
          from: `webfonts/${font}`,
          to: `${PACKED_ICON_FONTS_DIR}/${font}`,
        })),
      ];
      for (const { from, to } of files) {
        this.emitFile({
          type: "asset",
          fileName: to.slice(1),
          source: readFileSync(PACKAGE_DIR + from),
        });
      }
    },
  };
}
