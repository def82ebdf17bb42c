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
function isOpenSessionOf(session: TimeSession, startS: number): boolean {
  return session.start_time === startS && !session.end_time;
}

/** Index of the open session that starts at `startS`, or -1. */
export function findOpenSession(sessions: readonly TimeSession[], startS: number): number {
  return sessions.findIndex((session) => isOpenSessionOf(session, startS));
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
 * A new record with `entry` in it: it replaces the open session with the same start, or is
 * appended when there is none. A closed entry with the same start is never replaced.
 */
export function withSessionEntry(record: LocalTimeData, entry: TimeSession): LocalTimeData {
  const sessions = [...record.sessions];
  const open = findOpenSession(sessions, entry.start_time);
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

/**
 * Where the server's copy of the open session that started at `startS` ends, or null when the
 * synced record does not hold that session.
 */
export function syncedEndOf(synced: LocalTimeData, startS: number): number | null {
  const open = findOpenSession(synced.sessions, startS);
  if (open < 0) return null;
  return startS + (synced.sessions[open].duration ?? 0);
}

/**
 * The tracked time in `held` that `synced` did not carry: a session the server got in part
 * continues from where the synced copy ended; sessions it never saw stay whole.
 */
export function unsyncedRemainder(
  held: readonly TimeSession[],
  synced: readonly TimeSession[],
): TimeSession[] {
  const remainder: TimeSession[] = [];
  for (const session of held) {
    const sent = synced.find((candidate) => candidate.start_time === session.start_time);
    if (!sent) {
      remainder.push(session);
      continue;
    }
    const sentDuration = sent.duration ?? 0;
    const extra = (session.duration ?? 0) - sentDuration;
    if (extra <= 0) continue;
    remainder.push({
      start_time: session.start_time + sentDuration,
      end_time: session.end_time ?? null,
      duration: extra,
    });
  }
  return remainder;
}

/**
 * The record to hold after a successful sync: the fields of `base` (the device and the time of
 * the acceptance) with exactly the time of `held` that `synced` did not carry. Sessions of
 * `base` are not kept.
 */
export function rebaseAfterSync(
  base: LocalTimeData,
  held: LocalTimeData,
  synced: LocalTimeData,
): LocalTimeData {
  return withSessions(base, unsyncedRemainder(held.sessions, synced.sessions));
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
