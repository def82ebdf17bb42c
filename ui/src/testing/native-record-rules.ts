// The native side's rules for the stored record, as the page's tests stand in for them: every
// write goes through one lane in the order the page's messages were received; an accepted sync
// removes exactly the seconds it carried from the record as it is at that moment; and a save
// that arrives later, built by a page that never saw the acceptance, has the same seconds
// removed before it is written.

import type { LocalTimeData, TimeSession } from "../types/time-data";

/** What an accepted sync carried, remembered for the saves that come after it. */
interface Acceptance {
  sent: readonly TimeSession[];
  lastSync: number;
}

/**
 * `sessions` without the first `sent.duration` seconds of each session whose start matches a
 * sent one: shortened from the front, or dropped when nothing is left. Sessions the sync did not
 * carry stay whole.
 */
export function withoutSynced(
  sessions: readonly TimeSession[],
  sent: readonly TimeSession[],
): { sessions: TimeSession[]; removed: number } {
  let removed = 0;
  const kept: TimeSession[] = [];
  for (const session of sessions) {
    const match = sent.find((candidate) => candidate.start_time === session.start_time);
    if (!match) {
      kept.push(session);
      continue;
    }
    const sentDuration = match.duration ?? 0;
    const duration = session.duration ?? 0;
    if (duration <= sentDuration) {
      removed += duration;
      continue;
    }
    removed += sentDuration;
    kept.push({
      start_time: session.start_time + sentDuration,
      end_time: session.end_time ?? null,
      duration: duration - sentDuration,
    });
  }
  return { sessions: kept, removed };
}

export class NativeRecordStandIn {
  /** The record on disk, or null for no file. */
  stored: LocalTimeData | null;
  private readonly acceptances: Acceptance[] = [];

  constructor(initial: LocalTimeData | null) {
    this.stored = initial;
  }

  save(received: LocalTimeData): void {
    let record = received;
    for (const acceptance of this.acceptances) {
      const { sessions, removed } = withoutSynced(record.sessions, acceptance.sent);
      if (removed === 0) continue;
      record = {
        ...record,
        sessions,
        total_unsync_time: Math.max(0, record.total_unsync_time - removed),
        last_sync: Math.max(record.last_sync, acceptance.lastSync),
      };
    }
    this.stored = record;
  }

  clear(): void {
    this.stored = null;
  }

  /** The server accepted `sent` at `nowS`. */
  accept(sent: LocalTimeData, nowS: number): void {
    this.acceptances.push({ sent: sent.sessions, lastSync: nowS });
    const onDisk = this.stored;
    if (!onDisk) {
      this.stored = {
        device_id: sent.device_id,
        sessions: [],
        last_sync: nowS,
        total_unsync_time: 0,
      };
      return;
    }
    const { sessions, removed } = withoutSynced(onDisk.sessions, sent.sessions);
    this.stored = {
      ...onDisk,
      device_id: sent.device_id,
      sessions,
      last_sync: nowS,
      total_unsync_time: Math.max(0, onDisk.total_unsync_time - removed),
    };
  }
}
