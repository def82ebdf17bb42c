/**
 * What the shell tells this page about a page that could not be loaded, read from the
 * page's own address: `url` in the query (the failed address up to its path), `reason` (one of
 * `FailureReason`), and the failed address's query and fragment, percent-encoded, as this page's
 * fragment. That query carries the device's identifier, the token and the app signature: it is
 * kept for "Try again" and never shown, since a learner may be sharing the screen. The address
 * is the only input, and anyone who can open this page can write it, so the failed address is
 * kept only when it is a web address of the platform itself.
 */

export type FailureReason = "offline" | "name" | "refused" | "timeout" | "tls" | "other";

export interface FailureDetails {
  /** The platform address to try again, or null when the query names none that is safe. */
  address: string | null;
  /** What the page shows of that address: its host and path, never its query. */
  shown: string | null;
  reason: FailureReason;
}

const REASONS: readonly FailureReason[] = ["offline", "name", "refused", "timeout", "tls", "other"];

/** What failed on the platform, in plain words, for each reason. */
export const REASON_TEXT: Record<FailureReason, string> = {
  offline: "This computer seems to have no network connection.",
  name: "The platform's address could not be found. The network may be down.",
  refused: "The platform did not accept the connection. It may be down for a moment.",
  timeout: "The platform took too long to answer.",
  tls: "The platform's secure connection could not be verified, so the page was not opened.",
  other: "The platform could not be reached.",
};

/**
 * The same for a page that is not the platform's (a site it links to) or whose address this page
 * was not told: the shell shows this page for every page that fails to load.
 */
export const ELSEWHERE_REASON_TEXT: Record<FailureReason, string> = {
  offline: REASON_TEXT.offline,
  name: "The page's address could not be found. The network may be down.",
  refused: "The site did not accept the connection. It may be down for a moment.",
  timeout: "The site took too long to answer.",
  tls: "The site's secure connection could not be verified, so the page was not opened.",
  other: "The page could not be reached.",
};

function platformAddress(candidate: string | null, platformBaseUrl: string): URL | null {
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
  return address.origin === platform.origin ? address : null;
}

/** The failed address's query and fragment from this page's fragment, or "" when it names none. */
function queryAndFragment(hash: string): string {
  let rest: string;
  try {
    rest = decodeURIComponent(hash.startsWith("#") ? hash.slice(1) : hash);
  } catch {
    return "";
  }
  return rest.startsWith("?") || rest.startsWith("#") ? rest : "";
}

export function readFailureDetails(
  search: string,
  hash: string,
  platformBaseUrl: string,
): FailureDetails {
  const query = new URLSearchParams(search);
  const reason = query.get("reason");
  const url = query.get("url");
  // The shell sends the address up to its path; one that brings its own query or fragment is
  // not the shell's, and its rest is dropped rather than shown.
  const base = url === null ? null : url.split(/[?#]/, 1)[0];
  const platform = platformAddress(base, platformBaseUrl);
  const retry =
    platform === null
      ? null
      : platformAddress(platform.href + queryAndFragment(hash), platformBaseUrl);
  return {
    address: retry === null ? null : retry.href,
    shown: platform === null ? null : platform.host + platform.pathname,
    reason: REASONS.find((known) => known === reason) ?? "other",
  };
}
