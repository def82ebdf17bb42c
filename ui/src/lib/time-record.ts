import { MAX_STORED_SESSIONS } from "../config/tracking";
import type { LocalTimeData, TimeSession } from "../types/time-data";

/** Whole seconds of a millisecond time; every stored time is taken this way. */
export function toSeconds(ms: number): number {
  return Math.floor(ms / 1000);
}

/** A fresh record for this device: no sessions, nothing unsynchronised, created now. */
export function createTimeRecord(deviceId: string, nowS: number): LocalTimeData {
  return { device_id: deviceId, sessions: [], last_sync: nowS, total_unsync_time: 0 };
}

/** True for anything shaped like a record, as opposed to the null of "nothing stored". */
export function isTimeRecord(value: unknown): value is LocalTimeData {
  return (
    typeof value === "object" &&
    value !== null &&
    Array.isArray((value as { sessions?: unknown }).sessions)
  );
}

/** The entry a save stores for the session that runs since `startS`. */
export function buildSessionEntry(startS: number, nowS: number, end: boolean): TimeSession {
  return { start_time: startS, end_time: end ? nowS : null, duration: nowS - startS };
}

/** An open session has no end yet; the native side may give that as null, a missing key or 0. */
function isOpen(session: TimeSession): boolean {
  return !session.end_time;
}

/** Where a session's seconds end: an open one's where its seconds run out. */
export function spanEnd(session: TimeSession): number {
  return session.end_time || session.start_time + (session.duration ?? 0);
}

/**
 * Index of the stored form of the page's session `entry`, or -1: the open entry with its start,
 * or else the first open entry that starts within its span. The page reports a session with its
 * real start and whole length; once a sync has carried part of it, the native side keeps the
 * rest under a later start, which still lies inside the session.
 */
export function findStoredForm(sessions: readonly TimeSession[], entry: TimeSession): number {
  const sameStart = sessions.findIndex(
    (session) => isOpen(session) && session.start_time === entry.start_time,
  );
  if (sameStart >= 0) return sameStart;
  return sessions.findIndex(
    (session) =>
      isOpen(session) &&
      session.start_time > entry.start_time &&
      session.start_time <= spanEnd(entry),
  );
}

/** Sum of the durations; a missing duration counts as 0. */
export function sumDurations(sessions: readonly TimeSession[]): number {
  return sessions.reduce((total, session) => total + (session.duration ?? 0), 0);
}

/**
 * `sessions` within the bound by merging, never by dropping: while there are too many, the two
 * oldest closed sessions become one (start of the first, end of the second, durations summed),
 * so unsynchronised time survives a long spell without a sync. An acceptance that removes the
 * first session's synced seconds from the merged entry leaves the second one's intact. Open
 * sessions are never merged: the tracker still extends them by their start.
 */
export function mergedToBound(sessions: readonly TimeSession[], bound: number): TimeSession[] {
  const merged = [...sessions];
  while (merged.length > bound) {
    const first = merged.findIndex((session) => !!session.end_time);
    const second = first < 0 ? -1 : merged.findIndex((s, i) => i > first && !!s.end_time);
    // Fewer than two closed sessions: keeping the time wins over the bound.
    if (second < 0) break;
    const older = merged[first];
    const newer = merged[second];
    merged[first] = {
      start_time: older.start_time,
      end_time: newer.end_time,
      duration: (older.duration ?? 0) + (newer.duration ?? 0),
    };
    merged.splice(second, 1);
  }
  return merged;
}

/** `sessions` within the bound, with the total recomputed from them. */
function withSessions(record: LocalTimeData, sessions: TimeSession[]): LocalTimeData {
  const kept = mergedToBound(sessions, MAX_STORED_SESSIONS);
  return { ...record, sessions: kept, total_unsync_time: sumDurations(kept) };
}

/**
 * A new record with the page's session `entry` in it: it replaces the stored form of that
 * session (findStoredForm), or is appended when there is none. A closed entry is never replaced.
 */
export function withSessionEntry(record: LocalTimeData, entry: TimeSession): LocalTimeData {
  const sessions = [...record.sessions];
  const open = findStoredForm(sessions, entry);
  if (open >= 0) sessions[open] = entry;
  else sessions.push(entry);
  return withSessions(record, sessions);
}

/** `withSessionEntry` for each of `entries` in turn. */
export function withSessionEntries(
  record: LocalTimeData,
  entries: readonly TimeSession[],
): LocalTimeData {
  return entries.reduce(withSessionEntry, record);
}

/** Field-by-field equality of two records, as the native side would store them. */
export function sameTimeRecord(a: LocalTimeData, b: LocalTimeData): boolean {
  return (
    a.device_id === b.device_id &&
    a.last_sync === b.last_sync &&
    a.total_unsync_time === b.total_unsync_time &&
    a.sessions.length === b.sessions.length &&
    a.sessions.every((session, i) => {
      const other = b.sessions[i];
      return (
        session.start_time === other.start_time &&
        (session.end_time ?? null) === (other.end_time ?? null) &&
        session.duration === other.duration
      );
    })
  );
}

/** `totalSeconds` in whole hours and minutes, as the sync messages give it. */
function hoursAndMinutes(totalSeconds: number): string {
  const hours = Math.floor(totalSeconds / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  return `${hours}h ${minutes}m`;
}

/** The status text of a successful sync of `totalSeconds`. */
export function syncSuccessMessage(totalSeconds: number): string {
  return `✅ Synced ${hoursAndMinutes(totalSeconds)} successfully`;
}

/** The status text of a sync the server accepted while the local reset could not be written. */
export function syncNotStoredMessage(totalSeconds: number): string {
  return `⚠️ Synced ${hoursAndMinutes(totalSeconds)}, but it could not be stored locally`;
}
