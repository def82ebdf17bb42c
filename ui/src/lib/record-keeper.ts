// The page's side of the time record: what the native side has stored as far as the page knows,
// the sessions that ended and are not stored yet, and the one way a record is handed over.
//
// The native side is the record's only writer and its only ledger: it writes the page's messages
// in the order it received them and alone takes out what an accepted sync carried, by the pieces
// the page names its sessions with. The page reports what the learner did, each session with its
// real start, whole length and piece, and believes about the stored record only what a save it
// made or a load tells it. A save is sent the moment
// it is built, so saves reach the native side in the order they were built; its answer changes
// only what the page believes about the entries that save carried.

import { invokeCommand } from "./native-bridge";
import {
  findStoredForm,
  isTimeRecord,
  pieceSeconds,
  sameTimeRecord,
  sumDurations,
  withSessionEntries,
} from "./time-record";
import type { LocalTimeData, TimeSession } from "../types/time-data";

/** Where the keeper shows what it holds. */
export interface RecordView {
  showRecord(record: LocalTimeData | null): void;
  showUnstored(seconds: number): void;
}

export interface SaveOutcome {
  /** The record handed over (or, when nothing was new, the one handed over before). */
  record: LocalTimeData;
  /** The ended sessions it carried; a sync of `record` carries them whole. */
  carried: readonly TimeSession[];
  /** True when the native side stored it (or already held it). */
  stored: boolean;
  /** True when the record was removed while the save was under way: it is no longer the page's. */
  removed: boolean;
  error?: unknown;
  /** Which record the page held: raised by every removal. */
  generation: number;
}

export interface RecordKeeper {
  /** The record as the native side stored it, with the page's saves since: what the page shows. */
  held(): LocalTimeData | null;
  /** The record a save would hand over now, with the running session's entry `open`. */
  wouldSave(open: TimeSession | null): LocalTimeData | null;
  /**
   * The unsynchronised seconds as the native side holds them, with what the page has not
   * handed over yet: the ended sessions not stored and the running session's seconds past its
   * stored form. Not the record a save would send, which reports sessions from their real start.
   */
  unsyncedSeconds(open: TimeSession | null): number;
  /** Takes `record` as the stored one; `stored` false when it still has to be written. */
  start(record: LocalTimeData, stored: boolean): void;
  /** A session ended: the next save stores it. */
  addEndedSession(entry: TimeSession): void;
  /** Hands the record over now, unless it holds nothing new. Never rejects. */
  save(open: TimeSession | null): Promise<SaveOutcome | null>;
  /** True while the record that `outcome` saved has not been removed. */
  holdsRecordOf(outcome: SaveOutcome): boolean;
  /**
   * The platform accepted the record of `outcome`: forgets the ended sessions it carried, which
   * are reported, and lets the next save go out even when it holds nothing new.
   */
  forgetSynced(outcome: SaveOutcome): void;
  /** Loads the stored record and holds it when nothing was written meanwhile. Rejects with the error. */
  reload(): Promise<void>;
  /**
   * Removes the stored record (clear_local_storage), sent at once, so that nothing built from
   * the old record can follow it. Rejects with the command's error, holding all as before.
   */
  discard(): Promise<void>;
}

export function createRecordKeeper(view: RecordView): RecordKeeper {
  let base: LocalTimeData | null = null;
  // Ended sessions no save has stored yet, oldest first.
  let ended: TimeSession[] = [];
  // The last record the native side stored from the page: a save of the same record is skipped.
  // One still unanswered does not count: should it fail, the same record must go again.
  let lastStored: LocalTimeData | null = null;
  // Raised when the stored record is removed: answers about the old one change nothing.
  let generation = 0;
  // Every save and load gets a number in the order it was sent.
  let lastSent = 0;
  let lastWriteSent = 0;
  let heldNumber = 0;
  let writesUnanswered = 0;

  function hold(record: LocalTimeData | null, number: number): void {
    base = record;
    heldNumber = number;
    view.showRecord(record);
  }

  function wouldSave(open: TimeSession | null): LocalTimeData | null {
    if (!base) return null;
    return withSessionEntries(base, open ? [...ended, open] : ended);
  }

  function unsyncedSeconds(open: TimeSession | null): number {
    if (!base) return 0;
    let total = base.total_unsync_time;
    for (const entry of open ? [...ended, open] : ended) {
      // Past what the native side holds of its piece.
      const stored = findStoredForm(base.sessions, entry);
      const held =
        stored < 0 ? 0 : pieceSeconds(base.sessions[stored], entry.pieces?.[0]?.[0] ?? "");
      total += Math.max(0, entry.duration - held);
    }
    return total;
  }

  async function save(open: TimeSession | null): Promise<SaveOutcome | null> {
    const record = wouldSave(open);
    if (!record) return null;
    const carried = ended.slice();
    if (lastStored && sameTimeRecord(record, lastStored)) {
      return { record: lastStored, carried, stored: true, removed: false, generation };
    }

    const number = ++lastSent;
    lastWriteSent = number;
    writesUnanswered += 1;
    const savedGeneration = generation;
    let failure: { error: unknown } | null = null;
    try {
      await invokeCommand("save_local_time_data", { timeData: record });
    } catch (error) {
      failure = { error };
    } finally {
      writesUnanswered -= 1;
    }
    if (savedGeneration !== generation) {
      return {
        record,
        carried,
        stored: false,
        removed: true,
        error: failure?.error,
        generation: savedGeneration,
      };
    }
    if (failure) {
      console.error("Failed to save time data:", failure.error);
      // Shown until a save succeeds: the ended sessions and the running one past what the
      // disk holds of them.
      view.showUnstored(unsyncedSeconds(open) - (base?.total_unsync_time ?? 0));
      return { record, carried, stored: false, removed: false, error: failure.error, generation };
    }

    ended = ended.filter((entry) => !carried.includes(entry));
    // Writes are answered in the order they were received, so this is the newest stored record
    // unless a load already showed a newer one.
    if (number > heldNumber) {
      hold(record, number);
      lastStored = record;
    }
    view.showUnstored(sumDurations(ended));
    const newest = open ?? carried[carried.length - 1];
    console.log(
      `Time saved locally: ${newest?.duration ?? 0}s (Total unsync: ${record.total_unsync_time}s)`,
    );
    // What the native side stored may differ from what it was sent (it takes out what an
    // accepted sync carried): show its own record once no write is under way.
    if (writesUnanswered === 0) reload().catch(() => undefined);
    return { record, carried, stored: true, removed: false, generation };
  }

  function forgetSynced(outcome: SaveOutcome): void {
    ended = ended.filter((entry) => !outcome.carried.includes(entry));
    view.showUnstored(sumDurations(ended));
    // The native side took out what the sync carried, by piece, from the file and from every
    // later save, whatever this page still holds; the reload that follows shows its record. The
    // next save is not skipped.
    lastStored = null;
  }

  async function reload(): Promise<void> {
    const number = ++lastSent;
    const loadGeneration = generation;
    // A load runs at once, beside writes still in the native side's lane: only one sent while
    // no write was under way shows them all.
    const complete = writesUnanswered === 0;
    const loaded = await invokeCommand("load_local_time_data");
    const current =
      complete && loadGeneration === generation && lastWriteSent < number && number > heldNumber;
    if (current && isTimeRecord(loaded)) {
      hold(loaded, number);
      // It is what the file holds: leaving with nothing new stores nothing, even over a file
      // that changed behind the page's back.
      lastStored = loaded;
    }
  }

  async function discard(): Promise<void> {
    const before = { base, ended, heldNumber };
    const removal = invokeCommand("clear_local_storage");
    lastWriteSent = ++lastSent;
    writesUnanswered += 1;
    generation += 1;
    ended = [];
    lastStored = null;
    hold(null, lastWriteSent);
    try {
      await removal;
    } catch (error) {
      // Nothing was removed: the page holds the record as before, with what ended meanwhile.
      ended = [...before.ended, ...ended];
      hold(before.base, before.heldNumber);
      throw error;
    } finally {
      writesUnanswered -= 1;
      view.showUnstored(sumDurations(ended));
    }
  }

  return {
    held: () => base,
    holdsRecordOf: (outcome) => outcome.generation === generation,
    wouldSave,
    unsyncedSeconds,
    start(record, stored) {
      hold(record, ++lastSent);
      ended = [];
      lastStored = stored ? record : null;
    },
    addEndedSession(entry) {
      ended.push(entry);
    },
    save,
    forgetSynced,
    reload,
    discard,
  };
}
