import { describe, expect, it } from "vitest";
import { errorText } from "./error-text";
import { WRITE_TIME_DATA_FAILED } from "./native-texts";

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["an error object gives its message", new Error("disk full"), "disk full"],
    ["text stays as it is", `${WRITE_TIME_DATA_FAILED}denied`, `${WRITE_TIME_DATA_FAILED}denied`],
    ["anything else is written out", 42, "42"],
  ])("%s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
