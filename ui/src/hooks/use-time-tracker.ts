import { useEffect, useRef, useState } from "react";
import {
  FINISHED_SYNC_STATUS_MS,
  MIN_SESSION_SECONDS,
  MIN_SYNC_SECONDS,
  SKIPPED_SYNC_STATUS_MS,
  TRACKING_CONFIG,
} from "../config/tracking";
import { errorText } from "../lib/error-text";
import { invokeCommand } from "../lib/native-bridge";
import {
  buildSessionEntry,
  createTimeRecord,
  isTimeRecord,
  rebaseAfterSync,
  sameTimeRecord,
  syncedEndOf,
  syncSuccessMessage,
  toSeconds,
  withSessionEntry,
} from "../lib/time-record";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData } from "../types/time-data";

export interface TimeTracker {
  timeRecord: LocalTimeData | null;
  isTracking: boolean;
  /** Milliseconds since the epoch. */
  sessionStartAt: number;
  /** Milliseconds since the epoch. */
  lastActivityAt: number;
  statusMessage: string;
  isSyncing: boolean;
  setStatusMessage(text: string): void;
  /** Never rejects. */
  initTimeTracking(): Promise<void>;
  /** Never rejects. */
  handleManualSync(): Promise<void>;
  handleWindowFocused(): void;
  handleWindowBlurred(): void;
  handleWindowClosing(): void;
}

const ACTIVITY_EVENTS = ["click", "keypress", "scroll", "touchstart", "mousemove"] as const;

/** Rendered state whose current value handlers and timers read at the moment they run. */
interface Cell<T> {
  get(): T;
  set(value: T): void;
}

/**
 * React state mirrored in a plain variable that changes together with each set, so that two
 * handlers running in the same tick see each other's changes before any re-render.
 */
function useCell<T>(initial: T): [T, Cell<T>] {
  const [value, setValue] = useState(initial);
  const [cell] = useState<Cell<T>>(() => {
    let current = initial;
    return {
      get: () => current,
      set: (next) => {
        current = next;
        setValue(next);
      },
    };
  });
  return [value, cell];
}

interface TrackerCells {
  timeRecord: Cell<LocalTimeData | null>;
  isTracking: Cell<boolean>;
  sessionStartAt: Cell<number>;
  lastActivityAt: Cell<number>;
  statusMessage: Cell<string>;
  isSyncing: Cell<boolean>;
  deviceInfo: { readonly current: DeviceInfo | null };
}

type TrackerOperations = Pick<
  TimeTracker,
  | "initTimeTracking"
  | "handleManualSync"
  | "handleWindowFocused"
  | "handleWindowBlurred"
  | "handleWindowClosing"
> & { tearDown(): void };

function createTrackerOperations(cells: TrackerCells): TrackerOperations {
  const config = TRACKING_CONFIG;
  let saveTimer: ReturnType<typeof setInterval> | undefined;
  let syncCheckTimer: ReturnType<typeof setInterval> | undefined;
  let inactivityTimer: ReturnType<typeof setTimeout> | undefined;
  let listenersAttached = false;
  // Writes of the record run one after another, so an older record can never land after a
  // newer one and each merges into the record its predecessor left.
  let writeChain: Promise<unknown> = Promise.resolve();

  function inTurn<T>(job: () => Promise<T>): Promise<T> {
    const result = writeChain.then(job);
    writeChain = result.catch(() => undefined);
    return result;
  }

  function clearStatusLater(delay: number): void {
    setTimeout(() => cells.statusMessage.set(""), delay);
  }

  function stopTimers(): void {
    clearInterval(saveTimer);
    clearInterval(syncCheckTimer);
    saveTimer = undefined;
    syncCheckTimer = undefined;
  }

  /**
   * Stores the session that runs since `sessionStartAt`. Its figures are taken now, before the
   * caller changes anything; merging and storing wait for the writes started before it.
   */
  function saveTimeData(end = false): Promise<LocalTimeData | undefined> {
    if (!cells.timeRecord.get() || !cells.deviceInfo.current) return Promise.resolve(undefined);
    const nowS = toSeconds(Date.now());
    const startS = toSeconds(cells.sessionStartAt.get());
    const duration = nowS - startS;
    if (!cells.isTracking.get() || duration < MIN_SESSION_SECONDS) {
      return Promise.resolve(undefined);
    }
    const entry = buildSessionEntry(startS, nowS, end);

    return inTurn(async () => {
      try {
        const held = cells.timeRecord.get();
        if (!held) return undefined;
        const next = withSessionEntry(held, entry);
        await invokeCommand("save_local_time_data", { timeData: next });
        cells.timeRecord.set(next);
        console.log(`Time saved locally: ${duration}s (Total unsync: ${next.total_unsync_time}s)`);
        // A session that goes on after an ending save is a new session.
        if (end) cells.sessionStartAt.set(Date.now());
        return next;
      } catch (error) {
        console.error("Failed to save time data:", error);
        return undefined;
      }
    });
  }

  /**
   * After the server accepted `synced`, the open session continues from the end of the copy the
   * server got, so that no second of it is sent twice.
   */
  function continueOpenSessionAfter(synced: LocalTimeData): void {
    const startAt = cells.sessionStartAt.get();
    const syncedEnd = syncedEndOf(synced, toSeconds(startAt));
    if (syncedEnd !== null && syncedEnd * 1000 > startAt)
      cells.sessionStartAt.set(syncedEnd * 1000);
  }

  /**
   * Takes the native side's reset record after a successful sync. The reset wipes whatever was
   * stored while the sync ran, so the time held beyond what the server got is put back into it
   * and stored. Runs in turn with the saves: every save started before the sync ended is merged
   * into the held record by then.
   */
  async function reloadAfterSync(synced: LocalTimeData): Promise<void> {
    let reloaded: unknown = null;
    let reloadFailure: { error: unknown } | null = null;
    try {
      reloaded = await invokeCommand("load_local_time_data");
    } catch (error) {
      reloadFailure = { error };
    }
    const held = cells.timeRecord.get() ?? synced;
    const base = isTimeRecord(reloaded) ? reloaded : held;
    const rebased = rebaseAfterSync(base, held, synced);
    cells.timeRecord.set(rebased);
    if (!isTimeRecord(reloaded) || !sameTimeRecord(rebased, reloaded)) {
      try {
        await invokeCommand("save_local_time_data", { timeData: rebased });
      } catch (error) {
        console.error("Failed to save time data:", error);
      }
    }
    if (reloadFailure) throw reloadFailure.error;
  }

  async function performSync(): Promise<void> {
    const held = cells.timeRecord.get();
    if (!held || !cells.deviceInfo.current || cells.isSyncing.get()) return;
    if (held.total_unsync_time < MIN_SYNC_SECONDS) {
      cells.statusMessage.set("ℹ️ No significant time to sync");
      clearStatusLater(SKIPPED_SYNC_STATUS_MS);
      return;
    }

    cells.isSyncing.set(true);
    cells.statusMessage.set("🔄 Syncing time data...");
    try {
      const saved = await saveTimeData(false);
      const synced = saved ?? cells.timeRecord.get() ?? held;
      const accepted = await invokeCommand("sync_time_data", { timeData: synced });
      if (accepted) {
        cells.statusMessage.set(syncSuccessMessage(synced.total_unsync_time));
        continueOpenSessionAfter(synced);
        await inTurn(() => reloadAfterSync(synced));
      } else {
        cells.statusMessage.set("⚠️ Sync failed, will retry later");
      }
    } catch (error) {
      console.error("Sync error:", error);
      cells.statusMessage.set(`❌ Sync error: ${errorText(error)}`);
    } finally {
      cells.isSyncing.set(false);
      clearStatusLater(FINISHED_SYNC_STATUS_MS);
    }
  }

  async function checkAndSync(): Promise<void> {
    const held = cells.timeRecord.get();
    if (!held || cells.isSyncing.get()) return;
    const syncDue = Date.now() - held.last_sync * 1000 >= config.SYNC_INTERVAL;
    if (syncDue || held.total_unsync_time >= config.MIN_SYNC_TIME) await performSync();
  }

  async function handleManualSync(): Promise<void> {
    if (!cells.isSyncing.get()) await performSync();
  }

  function handleInactivity(): void {
    inactivityTimer = undefined;
    if (!cells.isTracking.get()) return;
    console.log("User inactive, ending session");
    void saveTimeData(true);
    cells.isTracking.set(false);
  }

  function handleActivity(): void {
    const now = Date.now();
    cells.lastActivityAt.set(now);
    if (!cells.isTracking.get()) {
      cells.isTracking.set(true);
      cells.sessionStartAt.set(now);
      console.log("Activity detected - starting new session");
    }
    clearTimeout(inactivityTimer);
    inactivityTimer = setTimeout(handleInactivity, config.INACTIVITY_TIMEOUT);
  }

  function attachActivityListeners(): void {
    if (!listenersAttached) {
      for (const type of ACTIVITY_EVENTS) {
        document.addEventListener(type, handleActivity, { passive: true });
      }
      listenersAttached = true;
    }
    handleActivity();
  }

  async function initTimeTracking(): Promise<void> {
    try {
      const loaded = (await invokeCommand("load_local_time_data")) as LocalTimeData | null;
      if (loaded) {
        cells.timeRecord.set(loaded);
        if (Date.now() - loaded.last_sync * 1000 >= config.SYNC_INTERVAL) {
          cells.statusMessage.set("📅 Time for daily sync...");
          setTimeout(() => void performSync(), config.DAILY_SYNC_DELAY);
        }
      } else {
        const device = cells.deviceInfo.current;
        if (!device) throw new Error("No device information");
        const record = createTimeRecord(device.device_id, toSeconds(Date.now()));
        cells.timeRecord.set(record);
        await invokeCommand("save_local_time_data", { timeData: record });
      }
    } catch (error) {
      console.error("Failed to initialize time tracking:", error);
      cells.statusMessage.set("⚠️ Time tracking initialization failed");
      return;
    }

    stopTimers();
    saveTimer = setInterval(() => {
      if (cells.isTracking.get()) void saveTimeData(false);
    }, config.SAVE_INTERVAL);
    syncCheckTimer = setInterval(() => void checkAndSync(), config.SYNC_CHECK_INTERVAL);
    attachActivityListeners();
  }

  function handleWindowFocused(): void {
    if (cells.isTracking.get()) return;
    cells.isTracking.set(true);
    cells.sessionStartAt.set(Date.now());
    console.log("Window focused - starting new session");
  }

  function handleWindowBlurred(): void {
    if (!cells.isTracking.get()) return;
    void saveTimeData(true);
    cells.isTracking.set(false);
    console.log("Window blurred - ending session");
  }

  function handleWindowClosing(): void {
    void saveTimeData(true);
  }

  // The activity listeners stay: they belong to the page, not to this component.
  function tearDown(): void {
    stopTimers();
    clearTimeout(inactivityTimer);
    inactivityTimer = undefined;
    void saveTimeData(true);
  }

  return {
    initTimeTracking,
    handleManualSync,
    handleWindowFocused,
    handleWindowBlurred,
    handleWindowClosing,
    tearDown,
  };
}

/**
 * Measures active use of the page in sessions, keeps them in the local time record, stores it
 * and reports it to the server once a day, when enough time has gathered, or on request.
 */
export function useTimeTracker(deviceInfo: DeviceInfo | null): TimeTracker {
  const [firstRenderAt] = useState(() => Date.now());
  const [timeRecord, timeRecordCell] = useCell<LocalTimeData | null>(null);
  const [isTracking, isTrackingCell] = useCell(true);
  const [sessionStartAt, sessionStartAtCell] = useCell(firstRenderAt);
  const [lastActivityAt, lastActivityAtCell] = useCell(firstRenderAt);
  const [statusMessage, statusMessageCell] = useCell("");
  const [isSyncing, isSyncingCell] = useCell(false);
  const deviceInfoRef = useRef(deviceInfo);

  const operationsRef = useRef<TrackerOperations | null>(null);
  if (operationsRef.current === null) {
    operationsRef.current = createTrackerOperations({
      timeRecord: timeRecordCell,
      isTracking: isTrackingCell,
      sessionStartAt: sessionStartAtCell,
      lastActivityAt: lastActivityAtCell,
      statusMessage: statusMessageCell,
      isSyncing: isSyncingCell,
      deviceInfo: deviceInfoRef,
    });
  }
  const operations = operationsRef.current;

  useEffect(() => {
    deviceInfoRef.current = deviceInfo;
    if (deviceInfo && !timeRecordCell.get()) void operations.initTimeTracking();
  }, [deviceInfo, operations, timeRecordCell]);

  useEffect(() => () => operations.tearDown(), [operations]);

  return {
    timeRecord,
    isTracking,
    sessionStartAt,
    lastActivityAt,
    statusMessage,
    isSyncing,
    setStatusMessage: statusMessageCell.set,
    initTimeTracking: operations.initTimeTracking,
    handleManualSync: operations.handleManualSync,
    handleWindowFocused: operations.handleWindowFocused,
    handleWindowBlurred: operations.handleWindowBlurred,
    handleWindowClosing: operations.handleWindowClosing,
  };
}
