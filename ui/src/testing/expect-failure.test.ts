import { describe, expect, it } from "vitest";
import { expectFailure } from "./expect-failure";

const TEXT = "Failed to write time data: disk full";

describe("expectFailure", () => {
  it("passes for a failure with exactly the text", async () => {
    await expectFailure(Promise.reject(TEXT), TEXT);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["a promise that succeeds", () => Promise.resolve(TEXT)],
    ["an error object with the same message", () => Promise.reject(new Error(TEXT))],
    ["another text", () => Promise.reject("Failed to write time data: ")],
    ["the text with more after it", () => Promise.reject(`${TEXT} (os error 28)`)],
  ])("fails for %s", async (_name, failure) => {
    await expect(expectFailure(failure(), TEXT)).rejects.toThrow();
  });
});
