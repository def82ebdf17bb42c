/**
 * What the shell tells this page about a platform page that could not be loaded, read from the
 * page's own query: `url` (the address that failed) and `reason` (one of `FailureReason`). The
 * query is the only input, and anyone who can open this page can write it, so the address is
 * kept only when it is a web address of the platform itself.
 */

export type FailureReason = "offline" | "name" | "refused" | "timeout" | "tls" | "other";

export interface FailureDetails {
  /** The platform address to try again, or null when the query names none that is safe. */
  address: string | null;
  reason: FailureReason;
}

const REASONS: readonly FailureReason[] = ["offline", "name", "refused", "timeout", "tls", "other"];

/** What failed, in plain words, for each reason. */
export const REASON_TEXT: Record<FailureReason, string> = {
  offline: "This computer seems to have no network connection.",
  name: "The platform's address could not be found. The network may be down.",
  refused: "The platform did not accept the connection. It may be down for a moment.",
  timeout: "The platform took too long to answer.",
  tls: "The platform's secure connection could not be verified, so the page was not opened.",
  other: "The platform could not be reached.",
};

function platformAddress(candidate: string | null, platformBaseUrl: string): string | null {
  if (candidate === null) return null;
  let address: URL;
  let platform: URL;
  try {
    address = new URL(candidate);
    platform = new URL(platformBaseUrl);
  } catch {
    return null;
  }
  if (address.protocol !== "http:" && address.protocol !== "https:") return null;
  return address.origin === platform.origin ? address.href : null;
}

export function readFailureDetails(search: string, platformBaseUrl: string): FailureDetails {
  const query = new URLSearchParams(search);
  const reason = query.get("reason");
  return {
    address: platformAddress(query.get("url"), platformBaseUrl),
    reason: REASONS.find((known) => known === reason) ?? "other",
  };
}
