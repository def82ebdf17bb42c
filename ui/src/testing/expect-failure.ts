import { expect } from "vitest";

/**
 * Checks that `promise` fails with exactly `text`. The bridge and the tracker reject with the
 * product's error text itself, not an error object around it, so nothing but that very string
 * passes: a promise that succeeds, an error object with the same message or another text fails.
 */
export async function expectFailure(promise: Promise<unknown>, text: string): Promise<void> {
  await expect(promise).rejects.toBe(text);
}
