import { useEffect, useRef, useState } from "react";
import {
  FINISHED_SYNC_STATUS_MS,
  LEAVE_SAVE_LIMIT_MS,
  MIN_SYNC_SECONDS,
  SKIPPED_SYNC_STATUS_MS,
  TRACKING_CONFIG,
} from "../config/tracking";
import { readClock, type ClockReading } from "../lib/clock";
import { errorText } from "../lib/error-text";
import { invokeCommand } from "../lib/native-bridge";
import {
  nextSessionState,
  openSessionEntry,
  type SessionEvent,
  type SessionState,
  type SessionStep,
} from "../lib/session-rules";
import {
  createTimeRecord,
  isTimeRecord,
  rebaseAfterSync,
  sameTimeRecord,
  sumDurations,
  syncedEndOf,
  syncNotStoredMessage,
  syncSuccessMessage,
  toSeconds,
  unsyncedRemainder,
  withSessionEntries,
} from "../lib/time-record";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";
import { LEARNER_INPUT_EVENTS, PASSIVE, PASSIVE_CAPTURE } from "../lib/learner-input";

export interface TimeTracker {
  /** The record as the page holds it: the stored one plus what the page has since merged in. */
  timeRecord: LocalTimeData | null;
  isTracking: boolean;
  /** Milliseconds since the epoch. */
  sessionStartAt: number;
  /** Seconds of ended sessions that the native side has not stored yet (a failed save). */
  unstoredSeconds: number;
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
  /**
   * Ends the open session and waits, for at most a short while, until its save has reached the
   * native side. Called before the dashboard navigates away. Never rejects.
   */
  saveBeforeLeaving(): Promise<void>;
  /**
   * Removes the stored record (clear_local_storage) after the saves already under way, and makes
   * sure that none of them can bring the old record back. Rejects with the command's error.
   */
  discardLocalRecord(): Promise<void>;
}

/**
 * Rejections of sync_time_data that come after the server has accepted the report: only the
 * local reset failed.
 */
const ACCEPTED_BUT_NOT_STORED = [
  "Could not determine app data directory",
  "Failed to serialize time data: ",
  "Failed to write time data: ",
];

function acceptedButNotStored(error: unknown): boolean {
  const text = errorText(error);
  return ACCEPTED_BUT_NOT_STORED.some((start) => text.startsWith(start));
}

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
  unstoredSeconds: Cell<number>;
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
  | "saveBeforeLeaving"
  | "discardLocalRecord"
> & { tearDown(): void };

function createTrackerOperations(
  cells: TrackerCells,
  firstRender: ClockReading,
): TrackerOperations {
  const config = TRACKING_CONFIG;
  let saveTimer: ReturnType<typeof setInterval> | undefined;
  let syncCheckTimer: ReturnType<typeof setInterval> | undefined;
  let inactivityTimer: ReturnType<typeof setTimeout> | undefined;
  let listenersAttached = false;
  // The last sign of the learner. Not rendered: it changes with every pointer movement.
  let lastActivity = firstRender;
  // Ended sessions that no save has stored yet, oldest first. A failed save leaves them here and
  // the next save stores them.
  let unstored: TimeSession[] = [];
  // Whether the held record is what the native side has stored; false after a sync whose reset
  // could not be written, until a save succeeds.
  let heldIsStored = true;
  // Raised when the stored record is removed: a save built before that must not land.
  let generation = 0;
  // Saves may overlap (a leaving save does not wait for one under way); the held record only
  // moves forward, to a record built later than the one it holds.
  let lastRecordNumber = 0;
  let heldRecordNumber = 0;
  // Chained saves run one after another, so each builds on the record its predecessor left, and
  // the work after a sync sees every save that started before it.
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

  function holdRecord(record: LocalTimeData | null, stored: boolean): void {
    heldRecordNumber = ++lastRecordNumber;
    heldIsStored = stored;
    cells.timeRecord.set(record);
  }

  function showUnstored(): void {
    cells.unstoredSeconds.set(sumDurations(unstored));
  }

  function armInactivityTimer(delay: number): void {
    clearTimeout(inactivityTimer);
    inactivityTimer = setTimeout(handleInactivity, delay);
  }

  function sessionState(): SessionState {
    return {
      tracking: cells.isTracking.get(),
      startAt: cells.sessionStartAt.get(),
      lastActivity,
    };
  }

  /**
   * Applies the session rules to `event` at `now`: an ended session waits in `unstored` for the
   * next save. Rendered state is set only when it changes, so activity during a session renders
   * nothing.
   */
  function observe(event: SessionEvent, now: ClockReading = readClock()): SessionStep {
    const step = nextSessionState(sessionState(), event, now, config.INACTIVITY_TIMEOUT);
    const { tracking, startAt } = step.state;
    lastActivity = step.state.lastActivity;
    if (step.ended) unstored.push(step.ended);
    if (tracking !== cells.isTracking.get()) cells.isTracking.set(tracking);
    if (startAt !== cells.sessionStartAt.get()) cells.sessionStartAt.set(startAt);
    return step;
  }

  /** The open session as far as it is certain, after a look at whether it is still running. */
  function openEntry(): TimeSession | null {
    const now = readClock();
    const wasTracking = cells.isTracking.get();
    // A save that comes before the inactivity timer (the same moment, or after a suspend) ends
    // the session as the timer would have.
    if (wasTracking && !observe("check", now).state.tracking) {
      console.log("User inactive, ending session");
    }
    return openSessionEntry(sessionState(), now);
  }

  /**
   * Stores the held record with the ended sessions not stored yet and the open session merged
   * in, all as they are now. The command is sent before the first wait, so a caller on its way
   * out of the page has handed the record over when this returns. Sends nothing when nothing
   * changed. Yields the record built, stored or not (the held one when nothing changed), or
   * undefined without a record.
   */
  async function saveNow(): Promise<LocalTimeData | undefined> {
    const held = cells.timeRecord.get();
    if (!held || !cells.deviceInfo.current) return undefined;
    const open = openEntry();
    const included = unstored.slice();
    if (!open && included.length === 0 && heldIsStored) return held;

    // Oldest first: the ended sessions not stored yet came before the open one.
    const entries = open ? [...included, open] : included;
    const next = withSessionEntries(held, entries);
    const savedGeneration = generation;
    const recordNumber = ++lastRecordNumber;
    try {
      await invokeCommand("save_local_time_data", { timeData: next });
    } catch (error) {
      console.error("Failed to save time data:", error);
      if (savedGeneration === generation) showUnstored();
      return next;
    }
    // The record was removed while this save was under way: it is no longer the page's record.
    if (savedGeneration !== generation) return next;
    if (recordNumber > heldRecordNumber) {
      heldRecordNumber = recordNumber;
      heldIsStored = true;
      cells.timeRecord.set(next);
    }
    unstored = unstored.filter((entry) => !included.includes(entry));
    showUnstored();
    const newest = entries.length > 0 ? entries[entries.length - 1].duration : 0;
    console.log(`Time saved locally: ${newest}s (Total unsync: ${next.total_unsync_time}s)`);
    return next;
  }

  function saveInTurn(): Promise<LocalTimeData | undefined> {
    return inTurn(saveNow);
  }

  /** What a sync would report now: the held record with every session the page knows in it. */
  function unsyncedTotal(held: LocalTimeData): number {
    const open = openEntry();
    const entries = open ? [...unstored, open] : unstored;
    return withSessionEntries(held, entries).total_unsync_time;
  }

  /**
   * The server accepted `synced`: at once, before anything else can be handed over, the held
   * record and the ended sessions not stored yet lose exactly what the sync carried (as the
   * native side does to the stored record), and the open session continues from the end of the
   * copy the server got, so every later save carries only new seconds.
   */
  function rebaseOnAcceptance(synced: LocalTimeData): void {
    const held = cells.timeRecord.get() ?? synced;
    const base = createTimeRecord(synced.device_id, toSeconds(Date.now()));
    holdRecord({ ...held, ...rebaseAfterSync(base, held, synced) }, false);
    unstored = unsyncedRemainder(unstored, synced.sessions);
    showUnstored();

    const startAt = cells.sessionStartAt.get();
    const syncedEnd = syncedEndOf(synced, toSeconds(startAt));
    if (syncedEnd !== null && syncedEnd * 1000 > startAt)
      cells.sessionStartAt.set(syncedEnd * 1000);
  }

  /**
   * After the re-base, in turn with the saves: takes the native side's own fields (its
   * `last_sync`) from the stored record, and stores the held record when the two differ (a
   * save that the native side received before the acceptance but which the page re-based
   * differently, or no reset written at all).
   */
  async function afterAcceptedSync(resetStored: boolean): Promise<void> {
    let reloaded: unknown = null;
    let reloadFailure: { error: unknown } | null = null;
    if (resetStored) {
      try {
        reloaded = await invokeCommand("load_local_time_data");
      } catch (error) {
        reloadFailure = { error };
      }
    }
    const held = cells.timeRecord.get();
    if (held && isTimeRecord(reloaded)) {
      const fields = { device_id: reloaded.device_id, last_sync: reloaded.last_sync };
      const merged = { ...held, ...fields };
      holdRecord(merged, sameTimeRecord(merged, reloaded));
    }
    await saveNow();
    if (reloadFailure) throw reloadFailure.error;
  }

  async function performSync(): Promise<void> {
    const held = cells.timeRecord.get();
    if (!held || !cells.deviceInfo.current || cells.isSyncing.get()) return;
    if (unsyncedTotal(held) < MIN_SYNC_SECONDS) {
      cells.statusMessage.set("ℹ️ No significant time to sync");
      clearStatusLater(SKIPPED_SYNC_STATUS_MS);
      return;
    }

    cells.isSyncing.set(true);
    cells.statusMessage.set("🔄 Syncing time data...");
    const syncGeneration = generation;
    try {
      // Sent whether or not the save succeeded: it holds everything the page knows.
      const synced = (await saveInTurn()) ?? cells.timeRecord.get() ?? held;
      let accepted: unknown;
      let resetFailure: unknown = null;
      try {
        accepted = await invokeCommand("sync_time_data", { timeData: synced });
      } catch (error) {
        if (!acceptedButNotStored(error)) throw error;
        accepted = true;
        resetFailure = error;
      }
      if (!accepted) {
        cells.statusMessage.set("⚠️ Sync failed, will retry later");
        return;
      }
      if (resetFailure === null) {
        cells.statusMessage.set(syncSuccessMessage(synced.total_unsync_time));
      } else {
        console.error("Sync accepted, but the local reset failed:", resetFailure);
        cells.statusMessage.set(syncNotStoredMessage(synced.total_unsync_time));
      }
      // A record removed meanwhile is not the one that was synced; the fresh one stays.
      if (syncGeneration === generation) {
        rebaseOnAcceptance(synced);
        await inTurn(() => afterAcceptedSync(resetFailure === null));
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
    if (syncDue || unsyncedTotal(held) >= config.MIN_SYNC_TIME) await performSync();
  }

  async function handleManualSync(): Promise<void> {
    if (!cells.isSyncing.get()) await performSync();
  }

  /**
   * Runs once the inactivity timeout may have passed since the last activity. Activity does not
   * re-arm the timer (that would be work per pointer movement); the timer re-arms itself for the
   * rest of the timeout instead. After a suspend it fires late and ends the session at the last
   * activity.
   */
  function handleInactivity(): void {
    inactivityTimer = undefined;
    if (!cells.isTracking.get()) return;
    const step = observe("inactivity");
    if (step.recheckIn !== null) {
      armInactivityTimer(step.recheckIn);
      return;
    }
    console.log("User inactive, ending session");
    void saveInTurn();
  }

  /**
   * Constant work and no render while a session runs: two clock readings and a few tests. A
   * session found broken (a suspend, a clock set) is stored at once.
   */
  function handleActivity(): void {
    const step = observe("activity");
    if (step.started) console.log("Activity detected - starting new session");
    if (inactivityTimer === undefined) armInactivityTimer(config.INACTIVITY_TIMEOUT);
    if (step.ended) void saveInTurn();
  }

  /**
   * The page goes away without waiting (reload, navigation, closing tab) or is hidden: the
   * session ends now and the record is handed over before the document goes.
   */
  function leaveNow(): void {
    observe("leave");
    void saveNow();
  }

  function handleVisibilityChange(): void {
    if (document.visibilityState === "hidden") leaveNow();
    else handleActivity();
  }

  function handlePageShow(event: PageTransitionEvent): void {
    // Back from the page cache: the document lives again.
    if (event.persisted) handleActivity();
  }

  function attachActivityListeners(): void {
    if (!listenersAttached) {
      for (const type of LEARNER_INPUT_EVENTS)
        document.addEventListener(type, handleActivity, PASSIVE);
      document.addEventListener("scroll", handleActivity, PASSIVE_CAPTURE);
      document.addEventListener("visibilitychange", handleVisibilityChange);
      window.addEventListener("pagehide", leaveNow);
      window.addEventListener("pageshow", handlePageShow);
      listenersAttached = true;
    }
    handleActivity();
  }

  async function initTimeTracking(): Promise<void> {
    try {
      const loaded = (await invokeCommand("load_local_time_data")) as LocalTimeData | null;
      if (loaded) {
        holdRecord(loaded, true);
        if (Date.now() - loaded.last_sync * 1000 >= config.SYNC_INTERVAL) {
          cells.statusMessage.set("📅 Time for daily sync...");
          setTimeout(() => void performSync(), config.DAILY_SYNC_DELAY);
        }
      } else {
        const device = cells.deviceInfo.current;
        if (!device) throw new Error("No device information");
        const record = createTimeRecord(device.device_id, toSeconds(Date.now()));
        holdRecord(record, false);
        await invokeCommand("save_local_time_data", { timeData: record });
        heldIsStored = true;
      }
    } catch (error) {
      console.error("Failed to initialize time tracking:", error);
      cells.statusMessage.set("⚠️ Time tracking initialization failed");
      return;
    }

    stopTimers();
    saveTimer = setInterval(() => {
      if (cells.isTracking.get() || unstored.length > 0 || !heldIsStored) void saveInTurn();
    }, config.SAVE_INTERVAL);
    syncCheckTimer = setInterval(() => void checkAndSync(), config.SYNC_CHECK_INTERVAL);
    attachActivityListeners();
  }

  function handleWindowFocused(): void {
    // Coming back to the window is activity: without input the session ends a timeout later.
    const step = observe("focus");
    if (inactivityTimer === undefined) armInactivityTimer(config.INACTIVITY_TIMEOUT);
    if (step.started) console.log("Window focused - starting new session");
    if (step.ended) void saveInTurn();
  }

  function handleWindowBlurred(): void {
    if (!cells.isTracking.get()) return;
    observe("blur");
    console.log("Window blurred - ending session");
    void saveInTurn();
  }

  function handleWindowClosing(): void {
    // The window goes half a second later: hand the record over at once, not after the saves
    // under way. Tracking goes on, with a new session from now.
    observe("close");
    void saveNow();
  }

  async function saveBeforeLeaving(): Promise<void> {
    observe("leave");
    let limit: ReturnType<typeof setTimeout> | undefined;
    const timeUp = new Promise<void>((resolve) => {
      limit = setTimeout(resolve, LEAVE_SAVE_LIMIT_MS);
    });
    await Promise.race([saveInTurn(), timeUp]);
    clearTimeout(limit);
  }

  function discardLocalRecord(): Promise<void> {
    return inTurn(async () => {
      const before = {
        record: cells.timeRecord.get(),
        stored: heldIsStored,
        unstored,
        startAt: cells.sessionStartAt.get(),
      };
      const removal = invokeCommand("clear_local_storage");
      // The native side writes in the order it receives: from the moment the removal is sent,
      // nothing built from the old record may follow it (a hand-over at unload, hidden or close
      // included), so the page lets go of that record now, not when the answer comes.
      generation += 1;
      unstored = [];
      holdRecord(null, true);
      // The time tracked so far went with the record; a session that goes on starts now.
      const restartAt = Date.now();
      if (cells.isTracking.get()) cells.sessionStartAt.set(restartAt);
      try {
        await removal;
      } catch (error) {
        // Nothing was removed: the page holds the record as before, with what ended meanwhile.
        holdRecord(before.record, before.stored);
        unstored = [...before.unstored, ...unstored];
        if (cells.sessionStartAt.get() === restartAt) cells.sessionStartAt.set(before.startAt);
        throw error;
      } finally {
        showUnstored();
      }
    });
  }

  // The activity listeners stay: they belong to the page, not to this component.
  function tearDown(): void {
    stopTimers();
    clearTimeout(inactivityTimer);
    inactivityTimer = undefined;
    observe("leave");
    void saveInTurn();
  }

  return {
    initTimeTracking,
    handleManualSync,
    handleWindowFocused,
    handleWindowBlurred,
    handleWindowClosing,
    saveBeforeLeaving,
    discardLocalRecord,
    tearDown,
  };
}

/**
 * Measures active use of the page in sessions, keeps them in the local time record, stores it
 * and reports it to the server once a day, when enough time has gathered, or on request.
 */
export function useTimeTracker(deviceInfo: DeviceInfo | null): TimeTracker {
  const [firstRender] = useState(readClock);
  const [timeRecord, timeRecordCell] = useCell<LocalTimeData | null>(null);
  const [isTracking, isTrackingCell] = useCell(true);
  const [sessionStartAt, sessionStartAtCell] = useCell(firstRender.wall);
  const [unstoredSeconds, unstoredSecondsCell] = useCell(0);
  const [statusMessage, statusMessageCell] = useCell("");
  const [isSyncing, isSyncingCell] = useCell(false);
  const deviceInfoRef = useRef(deviceInfo);

  const operationsRef = useRef<TrackerOperations | null>(null);
  if (operationsRef.current === null) {
    operationsRef.current = createTrackerOperations(
      {
        timeRecord: timeRecordCell,
        isTracking: isTrackingCell,
        sessionStartAt: sessionStartAtCell,
        unstoredSeconds: unstoredSecondsCell,
        statusMessage: statusMessageCell,
        isSyncing: isSyncingCell,
        deviceInfo: deviceInfoRef,
      },
      firstRender,
    );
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
    unstoredSeconds,
    statusMessage,
    isSyncing,
    setStatusMessage: statusMessageCell.set,
    initTimeTracking: operations.initTimeTracking,
    handleManualSync: operations.handleManualSync,
    handleWindowFocused: operations.handleWindowFocused,
    handleWindowBlurred: operations.handleWindowBlurred,
    handleWindowClosing: operations.handleWindowClosing,
    saveBeforeLeaving: operations.saveBeforeLeaving,
    discardLocalRecord: operations.discardLocalRecord,
  };
}
