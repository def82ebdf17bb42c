// The native side's rules for the stored record, as the page's tests stand in for them: every
// write goes through one lane in the order the page's messages were received; an accepted sync
// takes exactly the seconds it carried out of the record as it is at that moment, matching each
// sent session to the stored entry whose span holds it; and a save or a sync that arrives later,
// built by a page that reports its sessions with their real start, has the same seconds taken
// out before it is written or sent. The rule is checked against the case table that the native
// rule's own test reads, so the two cannot drift apart.

import type { LocalTimeData, TimeSession } from "../types/time-data";

/** Where a session's seconds lie: an open one ends where its seconds run out. */
function spanEnd(session: TimeSession): number {
  return session.end_time ?? session.start_time + (session.duration ?? 0);
}

function spanLength(session: TimeSession): number {
  return Math.max(0, spanEnd(session) - session.start_time);
}

function liesInside(inner: TimeSession, outer: TimeSession): boolean {
  return inner.start_time >= outer.start_time && spanEnd(inner) <= spanEnd(outer);
}

function sameSession(a: TimeSession, b: TimeSession): boolean {
  return (
    a.start_time === b.start_time &&
    (a.end_time ?? null) === (b.end_time ?? null) &&
    (a.duration ?? 0) === (b.duration ?? 0)
  );
}

/** What one stored entry loses. */
interface Loss {
  exact: boolean;
  absorbed: number;
  absorbedAny: boolean;
  latestEnd: number;
  olderSave: boolean;
  carried: number;
}

function touched(loss: Loss): boolean {
  return loss.exact || loss.absorbedAny || loss.olderSave;
}

/**
 * `sessions` without what `sent` carried: a sent session equal to an entry takes it whole; the
 * pieces of an entry (an open session that went on, two sessions merged at the bound) are taken
 * out of the smallest entry that starts where one of them starts and holds them, the rest
 * following the last piece; an older save of a session the sync carried longer goes. Each sent
 * session is taken out once.
 */
export function withoutSynced(
  sessions: readonly TimeSession[],
  sent: readonly TimeSession[],
): { sessions: TimeSession[]; removed: number; matched: number } {
  if (sent.length === 0 || sessions.length === 0)
    return { sessions: [...sessions], removed: 0, matched: 0 };
  const losses: Loss[] = sessions.map(() => ({
    exact: false,
    absorbed: 0,
    absorbedAny: false,
    latestEnd: 0,
    olderSave: false,
    carried: 0,
  }));
  const taken = sent.map(() => false);

  sent.forEach((piece, s) => {
    const e = sessions.findIndex((entry, i) => !losses[i].exact && sameSession(entry, piece));
    if (e >= 0) {
      losses[e].exact = true;
      taken[s] = true;
    }
  });

  const anchored = sessions.map(
    (entry, e) =>
      !losses[e].exact &&
      sent.some(
        (piece, s) =>
          !taken[s] && piece.start_time === entry.start_time && liesInside(piece, entry),
      ),
  );
  sent.forEach((piece, s) => {
    if (taken[s]) return;
    let best = -1;
    sessions.forEach((entry, e) => {
      if (
        anchored[e] &&
        liesInside(piece, entry) &&
        (best < 0 || spanLength(entry) < spanLength(sessions[best]))
      )
        best = e;
    });
    if (best < 0) return;
    const loss = losses[best];
    loss.absorbed += piece.duration ?? 0;
    loss.latestEnd = loss.absorbedAny ? Math.max(loss.latestEnd, spanEnd(piece)) : spanEnd(piece);
    loss.absorbedAny = true;
    taken[s] = true;
  });

  sent.forEach((longer, s) => {
    if (taken[s]) return;
    const untouchedInside = (e: number) => !touched(losses[e]) && liesInside(sessions[e], longer);
    const anchor = sessions.some(
      (entry, e) => untouchedInside(e) && entry.start_time === longer.start_time,
    );
    if (!anchor) return;
    let left = longer.duration ?? 0;
    sessions.forEach((entry, e) => {
      if (!untouchedInside(e)) return;
      losses[e].olderSave = true;
      losses[e].carried = Math.min(left, entry.duration ?? 0);
      left -= losses[e].carried;
    });
    taken[s] = true;
  });

  let removed = 0;
  let matched = 0;
  const kept: TimeSession[] = [];
  sessions.forEach((entry, e) => {
    const loss = losses[e];
    if (!touched(loss)) {
      kept.push(entry);
      return;
    }
    matched += 1;
    const duration = entry.duration ?? 0;
    const lost = loss.exact ? duration : Math.min(duration, loss.absorbed + loss.carried);
    removed += lost;
    if (lost === duration) return;
    const rest = duration - lost;
    let start = entry.start_time;
    if (loss.absorbedAny) {
      let follow = loss.latestEnd;
      if (entry.end_time) follow = Math.min(follow, Math.max(0, entry.end_time - rest));
      start = Math.max(start, follow);
    }
    kept.push({ start_time: start, end_time: entry.end_time ?? null, duration: rest });
  });
  return { sessions: kept, removed, matched };
}

/** `record` with what `sent` carried taken out; the total goes down by exactly that. */
export function recordWithoutSynced(
  record: LocalTimeData,
  sent: readonly TimeSession[],
): { record: LocalTimeData; matched: number } {
  const { sessions, removed, matched } = withoutSynced(record.sessions, sent);
  return {
    record: {
      ...record,
      sessions,
      total_unsync_time: Math.max(0, record.total_unsync_time - removed),
    },
    matched,
  };
}

/** What an accepted sync carried, remembered for the saves and syncs that come after it. */
interface Acceptance {
  sent: readonly TimeSession[];
  lastSync: number;
}

function hasEndTime(session: TimeSession): session is TimeSession & { end_time: number } {
  return session.end_time !== null && session.end_time !== undefined;
}

function hasPieces(record: LocalTimeData): boolean {
  return record.sessions.some((session) => (session.pieces?.length ?? 0) > 0);
}

/** `record` as the file holds it: no pieces. */
export function withoutPieces(record: LocalTimeData): LocalTimeData {
  return {
    ...record,
    sessions: record.sessions.map(({ start_time, end_time, duration }) => ({
      start_time,
      end_time: end_time ?? null,
      duration,
    })),
  };
}

function sameRecord(a: LocalTimeData, b: LocalTimeData): boolean {
  return JSON.stringify(withoutPieces(a)) === JSON.stringify(withoutPieces(b));
}

/**
 * The native ledger as the page's tests meet it: entries with pieces lose what was accepted of
 * each piece (at most their duration, their start unchanged); a record without pieces goes by
 * the span rule above. A load answers the file with the pieces this run knows for it, cleared of
 * what was accepted since.
 */
export class NativeRecordStandIn {
  /** The record on disk, in the file's form (no pieces), or null for no file. */
  stored: LocalTimeData | null;
  /** Seconds the platform has accepted in all. */
  serverSeconds = 0;
  private readonly acceptances: Acceptance[] = [];
  private readonly taken = new Map<string, { seconds: number; lastSync: number }>();
  private onDisk: LocalTimeData | null = null;
  private known = false;
  private nextFilePiece = 1;

  constructor(initial: LocalTimeData | null) {
    this.stored = initial;
  }

  private byPiece(record: LocalTimeData): LocalTimeData {
    let removed = 0;
    let lastSync = record.last_sync;
    const sessions: TimeSession[] = [];
    for (const entry of record.sessions) {
      let left = 0;
      let matched = false;
      for (const [id, seconds] of entry.pieces ?? []) {
        const taken = this.taken.get(id);
        if (!taken) {
          left += seconds;
          continue;
        }
        matched = true;
        lastSync = Math.max(lastSync, taken.lastSync);
        left += Math.max(0, seconds - taken.seconds);
      }
      if (!matched) {
        sessions.push(entry);
        continue;
      }
      const before = entry.duration ?? 0;
      const duration = Math.min(before, left);
      removed += before - duration;
      if (duration === 0) continue;
      // A session as the page reported it, one piece of its whole length: the rest starts where
      // what was taken ended. A rest is left where it is, so that taking out twice moves nothing.
      const pieces = entry.pieces ?? [];
      let start = entry.start_time;
      if (pieces.length === 1 && pieces[0][1] === before) {
        start += before - duration;
        if (hasEndTime(entry)) start = Math.min(start, Math.max(0, entry.end_time - duration));
        start = Math.max(entry.start_time, start);
      }
      sessions.push({ ...entry, start_time: start, duration });
    }
    return {
      ...record,
      sessions,
      last_sync: lastSync,
      total_unsync_time: Math.max(0, record.total_unsync_time - removed),
    };
  }

  /** `received` cleared of every remembered acceptance. */
  cleared(received: LocalTimeData): LocalTimeData {
    if (hasPieces(received)) return this.byPiece(received);
    let record = received;
    for (const acceptance of this.acceptances) {
      const removal = recordWithoutSynced(record, acceptance.sent);
      record = removal.record;
      if (removal.matched > 0)
        record = { ...record, last_sync: Math.max(record.last_sync, acceptance.lastSync) };
    }
    return record;
  }

  private remember(sent: LocalTimeData, lastSync: number): void {
    const plain: TimeSession[] = [];
    for (const session of sent.sessions) {
      if (!session.pieces?.length) {
        plain.push(session);
        continue;
      }
      let budget = session.duration ?? 0;
      for (const [id, seconds] of session.pieces) {
        const taken = this.taken.get(id) ?? { seconds: 0, lastSync: 0 };
        const carried = Math.min(Math.max(0, seconds - taken.seconds), budget);
        this.taken.set(id, {
          seconds: taken.seconds + carried,
          lastSync: Math.max(taken.lastSync, lastSync),
        });
        budget -= carried;
      }
    }
    if (plain.length > 0) this.acceptances.push({ sent: plain, lastSync });
  }

  private givePieces(record: LocalTimeData): LocalTimeData {
    return {
      ...record,
      sessions: record.sessions.map((session) =>
        session.pieces?.length
          ? session
          : { ...session, pieces: [[`file-${this.nextFilePiece++}`, session.duration ?? 0]] },
      ),
    };
  }

  private written(record: LocalTimeData | null): void {
    this.onDisk = record;
    this.known = true;
    this.stored = record && withoutPieces(record);
  }

  /** What a load answers: the file with its pieces for this run. */
  load(): LocalTimeData | null {
    const read = this.stored;
    if (!read) return null;
    if (this.onDisk && sameRecord(this.onDisk, read)) {
      this.onDisk = this.givePieces(this.onDisk);
      return this.cleared(this.onDisk);
    }
    const fresh = this.givePieces(read);
    if (!this.known) {
      this.onDisk = fresh;
      this.known = true;
    }
    return fresh;
  }

  save(received: LocalTimeData): void {
    this.written(this.cleared(received));
  }

  clear(): void {
    this.written(null);
  }

  /**
   * The platform accepted the sync of `argument` at `nowS`; yields the sessions it was sent (the
   * argument cleared of earlier acceptances). Without `resetStored` the file stays as it was (its
   * write failed), while later saves and loads are still cleared.
   */
  accept(argument: LocalTimeData, nowS: number, resetStored = true): TimeSession[] {
    const sent = this.cleared(argument);
    this.remember(sent, nowS);
    this.serverSeconds += sent.sessions.reduce((total, s) => total + (s.duration ?? 0), 0);
    if (!resetStored) return sent.sessions;
    const onDisk = this.stored;
    if (onDisk && this.onDisk && sameRecord(this.onDisk, onDisk)) {
      this.written({
        ...this.cleared(this.onDisk),
        device_id: argument.device_id,
        last_sync: nowS,
      });
    } else {
      this.written(
        onDisk
          ? {
              ...recordWithoutSynced(onDisk, withoutPieces(sent).sessions).record,
              device_id: argument.device_id,
              last_sync: nowS,
            }
          : { device_id: argument.device_id, sessions: [], last_sync: nowS, total_unsync_time: 0 },
      );
    }
    return sent.sessions;
  }
}
