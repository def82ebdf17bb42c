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

/** `entry` as the session `id`: one piece, its whole length. */
export function asPiece(entry: TimeSession, id: string): TimeSession {
  return { ...entry, pieces: [[id, entry.duration]] };
}

/** A session has ended once it has an end time; null or a missing key means it is open. */
export function hasEnded(session: TimeSession): boolean {
  return session.end_time !== null && session.end_time !== undefined;
}

/** Index of the stored entry that holds the piece of the page's session `entry`, or -1. */
export function findStoredForm(sessions: readonly TimeSession[], entry: TimeSession): number {
  const id = entry.pieces?.[0]?.[0];
  if (id === undefined) return -1;
  return sessions.findIndex((session) => session.pieces?.some(([held]) => held === id) ?? false);
}

/** The seconds of piece `id` that `session` holds, 0 when it holds none of it. */
export function pieceSeconds(session: TimeSession, id: string): number {
  return session.pieces?.find(([held]) => held === id)?.[1] ?? 0;
}

/** Sum of the durations; a missing duration counts as 0. */
export function sumDurations(sessions: readonly TimeSession[]): number {
  return sessions.reduce((total, session) => total + (session.duration ?? 0), 0);
}

/**
 * `sessions` within the bound by merging, never by dropping: while there are too many, the two
 * oldest closed sessions become one (start of the first, end of the second, durations summed,
 * the pieces of both), so unsynchronised time survives a long spell without a sync, and the
 * native side still knows every second of it by the piece it came from. Open sessions are never
 * merged: the tracker still extends them.
 */
export function mergedToBound(sessions: readonly TimeSession[], bound: number): TimeSession[] {
  const merged = [...sessions];
  while (merged.length > bound) {
    const first = merged.findIndex(hasEnded);
    const second = first < 0 ? -1 : merged.findIndex((s, i) => i > first && hasEnded(s));
    // Fewer than two closed sessions: keeping the time wins over the bound.
    if (second < 0) break;
    const older = merged[first];
    const newer = merged[second];
    merged[first] = {
      start_time: older.start_time,
      end_time: newer.end_time,
      duration: (older.duration ?? 0) + (newer.duration ?? 0),
      pieces: [...(older.pieces ?? []), ...(newer.pieces ?? [])],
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
 * session (findStoredForm), or is appended when there is none.
 */
export function withSessionEntry(record: LocalTimeData, entry: TimeSession): LocalTimeData {
  const sessions = [...record.sessions];
  const stored = findStoredForm(sessions, entry);
  if (stored >= 0 && (sessions[stored].pieces?.length ?? 0) === 1) sessions[stored] = entry;
  else if (stored < 0) sessions.push(entry);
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
        session.duration === other.duration &&
        JSON.stringify(session.pieces ?? []) === JSON.stringify(other.pieces ?? [])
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
