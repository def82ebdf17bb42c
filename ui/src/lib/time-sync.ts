// Reporting the record to the platform: once a day, when enough time has gathered, or on
// request. The record sent is the one the save just before the sync handed over, so the native
// side, which takes out of its record what the platform accepted, finds every sent second there
// or in a later save.

import {
  FINISHED_SYNC_STATUS_MS,
  MIN_SYNC_SECONDS,
  SKIPPED_SYNC_STATUS_MS,
  TRACKING_CONFIG,
} from "../config/tracking";
import { errorText } from "./error-text";
import { invokeCommand } from "./native-bridge";
import {
  NO_APP_DATA_DIR_ERROR,
  SERIALIZE_TIME_DATA_FAILED,
  WRITE_TIME_DATA_FAILED,
} from "./native-texts";
import type { RecordKeeper, SaveOutcome } from "./record-keeper";
import { syncNotStoredMessage, syncSuccessMessage } from "./time-record";

/**
 * Rejections of sync_time_data that come after the server has accepted the report: only the
 * local reset failed.
 */
const ACCEPTED_BUT_NOT_STORED = [
  NO_APP_DATA_DIR_ERROR,
  SERIALIZE_TIME_DATA_FAILED,
  WRITE_TIME_DATA_FAILED,
];

function acceptedButNotStored(error: unknown): boolean {
  const text = errorText(error);
  return ACCEPTED_BUT_NOT_STORED.some((start) => text.startsWith(start));
}

export interface SyncHost {
  keeper: RecordKeeper;
  hasDevice(): boolean;
  /** Lets the session rules end a session that ended by now, before the record is read. */
  endSessionIfInactive(): void;
  /** The unsynchronised seconds: what the native side holds and what it has not been sent yet. */
  unsyncedSeconds(): number;
  /** Saves the record as it is now, through the one save path. */
  store(): Promise<SaveOutcome | null>;
  isSyncing(): boolean;
  setSyncing(value: boolean): void;
  setStatus(text: string): void;
}

export interface TimeSync {
  performSync(): Promise<void>;
  checkAndSync(): Promise<void>;
}

export function createTimeSync(host: SyncHost): TimeSync {
  const { keeper } = host;

  function clearStatusLater(delay: number): void {
    setTimeout(() => host.setStatus(""), delay);
  }

  /** Sends the record of `saved`; true when the platform accepted it. */
  async function report(saved: SaveOutcome): Promise<void> {
    let accepted: unknown;
    let resetFailure: unknown = null;
    try {
      accepted = await invokeCommand("sync_time_data", { timeData: saved.record });
    } catch (error) {
      if (!acceptedButNotStored(error)) throw error;
      accepted = true;
      resetFailure = error;
    }
    if (!accepted) {
      host.setStatus("⚠️ Sync failed, will retry later");
      return;
    }
    const total = saved.record.total_unsync_time;
    if (resetFailure === null) {
      host.setStatus(syncSuccessMessage(total));
    } else {
      console.error("Sync accepted, but the local reset failed:", resetFailure);
      host.setStatus(syncNotStoredMessage(total));
    }
    // A record removed meanwhile is not the one that was synced; the fresh one stays.
    if (!keeper.holdsRecordOf(saved)) return;
    keeper.forgetSynced(saved);
    // What is unsynchronised now is what the native side kept, whether or not its reset reached
    // the disk: it answers a load without what it took out.
    await keeper.reload();
  }

  async function performSync(): Promise<void> {
    if (!keeper.held() || !host.hasDevice() || host.isSyncing()) return;
    host.endSessionIfInactive();
    if (host.unsyncedSeconds() < MIN_SYNC_SECONDS) {
      host.setStatus("ℹ️ No significant time to sync");
      clearStatusLater(SKIPPED_SYNC_STATUS_MS);
      return;
    }

    host.setSyncing(true);
    host.setStatus("🔄 Syncing time data...");
    try {
      // Sent whether or not the save succeeded: it holds everything the page knows. A record
      // removed meanwhile is not sent at all.
      const saved = await host.store();
      if (saved && !saved.removed) await report(saved);
    } catch (error) {
      console.error("Sync error:", error);
      host.setStatus(`❌ Sync error: ${errorText(error)}`);
    } finally {
      host.setSyncing(false);
      clearStatusLater(FINISHED_SYNC_STATUS_MS);
    }
  }

  async function checkAndSync(): Promise<void> {
    const held = keeper.held();
    if (!held || host.isSyncing()) return;
    const syncDue = Date.now() - held.last_sync * 1000 >= TRACKING_CONFIG.SYNC_INTERVAL;
    host.endSessionIfInactive();
    if (syncDue || host.unsyncedSeconds() >= TRACKING_CONFIG.MIN_SYNC_TIME) await performSync();
  }

  return { performSync, checkAndSync };
}
