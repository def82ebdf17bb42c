import { describe, expect, it } from "vitest";
import { errorText } from "./error-text";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["an error object gives its message", new Error("disk full"), "disk full"],
    [
      "text stays as it is",
      "Failed to write time data: denied",
      "Failed to write time data: denied",
    ],
    ["anything else is written out", 42, "42"],
  ])("%s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
