/** The text of a rejection: an error's message, or the value itself (the bridge rejects with text). */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
