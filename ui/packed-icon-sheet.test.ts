// @vitest-environment node
import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { packedIconSheet } from "./packed-icon-sheet.ts";
import { ICON_SHEET_INTEGRITY, PACKED_ICON_SHEET_PATH } from "./src/config/icon-sheet.ts";

type Emitted = { fileName: string; source: Uint8Array };

function emittedFiles(): Map<string, Uint8Array> {
  const files = new Map<string, Uint8Array>();
  const plugin = packedIconSheet();
  const generate = plugin.generateBundle as unknown as (this: unknown) => void;
  generate.call({
    emitFile: (file: Emitted) => {
      files.set("/" + file.fileName, file.source);
      return file.fileName;
    },
  });
  return files;
}

describe("the packed icon sheet", () => {
  it("is the file the public address serves: its digest is the one the page checks", () => {
    const sheet = emittedFiles().get(PACKED_ICON_SHEET_PATH);
    expect(sheet).toBeDefined();
    const digest = "sha512-" + createHash("sha512").update(sheet!).digest("base64");
    expect(digest).toBe(ICON_SHEET_INTEGRITY);
  });

  it("carries every WOFF2 font the sheet names, where its relative addresses lead", () => {
    const files = emittedFiles();
    const css = new TextDecoder().decode(files.get(PACKED_ICON_SHEET_PATH));
    const named = Array.from(css.matchAll(/url\(([^)]+\.woff2)\)/g), (match) => match[1]);
    expect(named.length).toBeGreaterThan(0);
    for (const font of named) {
      // Where the web view looks for it: relative to the sheet's own address.
      const at = new URL(font, `https://page.invalid${PACKED_ICON_SHEET_PATH}`).pathname;
      expect(files.get(at)?.byteLength ?? 0, at).toBeGreaterThan(0);
    }
  });
});
