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

export class NativeRecordStandIn {
  /** The record on disk, or null for no file. */
  stored: LocalTimeData | null;
  /** Seconds the platform has accepted in all. */
  serverSeconds = 0;
  private readonly acceptances: Acceptance[] = [];

  constructor(initial: LocalTimeData | null) {
    this.stored = initial;
  }

  /** `received` cleared of every remembered acceptance, in the order they came. */
  private cleared(received: LocalTimeData): LocalTimeData {
    let record = received;
    for (const acceptance of this.acceptances) {
      const removal = recordWithoutSynced(record, acceptance.sent);
      record = removal.record;
      if (removal.matched > 0)
        record = { ...record, last_sync: Math.max(record.last_sync, acceptance.lastSync) };
    }
    return record;
  }

  save(received: LocalTimeData): void {
    this.stored = this.cleared(received);
  }

  clear(): void {
    this.stored = null;
  }

  /**
   * The platform accepted the sync of `argument` at `nowS`; yields the sessions it was sent (the
   * argument cleared of earlier acceptances). Without `resetStored` the file stays as it was (its
   * write failed), while later saves are still cleared.
   */
  accept(argument: LocalTimeData, nowS: number, resetStored = true): TimeSession[] {
    const sent = this.cleared(argument);
    this.acceptances.push({ sent: sent.sessions, lastSync: nowS });
    this.serverSeconds += sent.sessions.reduce((total, s) => total + (s.duration ?? 0), 0);
    if (!resetStored) return sent.sessions;
    const onDisk = this.stored;
    this.stored = onDisk
      ? {
          ...recordWithoutSynced(onDisk, sent.sessions).record,
          device_id: argument.device_id,
          last_sync: nowS,
        }
      : { device_id: argument.device_id, sessions: [], last_sync: nowS, total_unsync_time: 0 };
    return sent.sessions;
  }
}
