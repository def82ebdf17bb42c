// The tracker's parts put together: the session rules (session-rules.ts) decide when a session
// starts and ends, the record keeper (record-keeper.ts) holds the record and hands it over, the
// sync (time-sync.ts) reports it, and this file feeds them the learner's events and the timers.

import {
  FAILED_SAVE_RETRY_MS,
  LEAVE_SAVE_LIMIT_MS,
  TRACKING_CONFIG,
  UNSAVED_STUDY_LIMIT_MS,
} from "../config/tracking";
import { readClock, type ClockReading } from "./clock";
import { invokeCommand } from "./native-bridge";
import { DAMAGED_RECORD_KEY } from "./native-texts";
import { createRecordKeeper, type SaveOutcome } from "./record-keeper";
import {
  nextSessionState,
  openSessionEntry,
  type SessionEvent,
  type SessionState,
  type SessionStep,
} from "./session-rules";
import { asPiece, createTimeRecord, toSeconds } from "./time-record";
import { createTimeSync } from "./time-sync";
import { LEARNER_INPUT_EVENTS, PASSIVE, PASSIVE_CAPTURE } from "./learner-input";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData, TimeSession } from "../types/time-data";

/** Rendered state whose current value handlers and timers read at the moment they run. */
export interface Cell<T> {
  get(): T;
  set(value: T): void;
}

export interface TrackerCells {
  timeRecord: Cell<LocalTimeData | null>;
  isTracking: Cell<boolean>;
  /** Milliseconds since the epoch at which the running session began. */
  sessionStartAt: Cell<number>;
  unstoredSeconds: Cell<number>;
  statusMessage: Cell<string>;
  isSyncing: Cell<boolean>;
  deviceInfo: { readonly current: DeviceInfo | null };
}

export interface TrackerOperations {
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
   * Removes the stored record (clear_local_storage), sent at once, and makes sure that no save
   * can bring the old record back. Rejects with the command's error.
   */
  discardLocalRecord(): Promise<void>;
  /** The component goes: timers stop and the session is saved. */
  tearDown(): void;
}

const INIT_FAILED_STATUS = "⚠️ Time tracking initialization failed";

/** What the learner reads when the stored record could not be read and a fresh one started. */
export function damagedRecordStatus(keptAs: string): string {
  const name = keptAs.split("/").pop() ?? keptAs;
  return `⚠️ The stored time could not be read; it was kept as ${name} and a new record started`;
}

/**
 * Names for the sessions of one document, unique across the documents of a run: the native side
 * takes out what a sync accepted by these names, so two documents must never share one.
 */
function pieceNamer(): () => string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  const document = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  let count = 0;
  return () => `page-${document}-${++count}`;
}

export function createTrackerOperations(
  cells: TrackerCells,
  firstRender: ClockReading,
): TrackerOperations {
  const config = TRACKING_CONFIG;
  const keeper = createRecordKeeper({
    showRecord: (record) => cells.timeRecord.set(record),
    showUnstored: (seconds) => {
      if (seconds !== cells.unstoredSeconds.get()) cells.unstoredSeconds.set(seconds);
    },
  });
  const sync = createTimeSync({
    keeper,
    hasDevice: () => cells.deviceInfo.current !== null,
    endSessionIfInactive,
    unsyncedSeconds: () => keeper.unsyncedSeconds(openEntry()),
    store,
    isSyncing: () => cells.isSyncing.get(),
    setSyncing: (value) => cells.isSyncing.set(value),
    setStatus: (text) => cells.statusMessage.set(text),
  });

  // ---- the session ------------------------------------------------------------------------

  // The last sign of the learner. Not rendered: it changes with every pointer movement.
  let lastActivity = firstRender;
  // The running session's piece: every save and the end of the session carry it.
  const newPiece = pieceNamer();
  let piece = newPiece();
  // Wall-clock milliseconds up to which the running session's counted time went out with the
  // last save handed over.
  let savedUpTo = firstRender.wall;

  function sessionState(): SessionState {
    return {
      tracking: cells.isTracking.get(),
      startAt: cells.sessionStartAt.get(),
      lastActivity,
    };
  }

  /**
   * Applies the session rules to `event` at `now`; an ended session goes to the keeper for the
   * next save. Rendered state is set only when it changes, so activity during a session renders
   * nothing.
   */
  function applySessionEvent(event: SessionEvent, now: ClockReading = readClock()): SessionStep {
    const step = nextSessionState(sessionState(), event, now, config.INACTIVITY_TIMEOUT);
    const { tracking, startAt } = step.state;
    lastActivity = step.state.lastActivity;
    if (step.started) savedUpTo = startAt;
    if (step.ended) keeper.addEndedSession(asPiece(step.ended, piece));
    // A session from a new start is a new piece, even one that runs on after a closing.
    if (step.ended || startAt !== cells.sessionStartAt.get()) piece = newPiece();
    if (tracking !== cells.isTracking.get()) cells.isTracking.set(tracking);
    if (startAt !== cells.sessionStartAt.get()) cells.sessionStartAt.set(startAt);
    return step;
  }

  /**
   * Ends the running session when the session rules find it over by now: a save or a sync that
   * comes before the inactivity timer (the same moment, or after a suspend) ends the session as
   * the timer would.
   */
  function endSessionIfInactive(): void {
    if (cells.isTracking.get() && !applySessionEvent("check").state.tracking) {
      console.log("User inactive, ending session");
    }
  }

  /** The running session as far as it is certain, from its real start. */
  function openEntry(): TimeSession | null {
    const entry = openSessionEntry(sessionState(), readClock());
    return entry && asPiece(entry, piece);
  }

  /**
   * The one save path: the record as it is now, handed over at once. One that fails is tried
   * again a little later, and again, until one succeeds.
   */
  async function store(): Promise<SaveOutcome | null> {
    endSessionIfInactive();
    const now = readClock();
    const state = sessionState();
    if (state.tracking && keeper.held())
      savedUpTo = Math.min(now.wall, Math.max(lastActivity.wall, state.startAt));
    const open = openSessionEntry(state, now);
    const outcome = await keeper.save(open && asPiece(open, piece));
    if (outcome && !outcome.stored && !outcome.removed) retryLater();
    return outcome;
  }

  /**
   * Hands the record over once the learner's counted time has run too far ahead of the last
   * save: input that goes on, or input that ends an idle stretch and so counts all of it at
   * once. Constant work: it runs on every input.
   */
  function saveWhenBehind(step: SessionStep): void {
    if (step.ended) void store();
    else if (step.state.tracking && lastActivity.wall - savedUpTo >= UNSAVED_STUDY_LIMIT_MS)
      void store();
  }

  // ---- timers -----------------------------------------------------------------------------

  let saveTimer: ReturnType<typeof setInterval> | undefined;
  let syncCheckTimer: ReturnType<typeof setInterval> | undefined;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let loadRetryTimer: ReturnType<typeof setTimeout> | undefined;
  let inactivityTimer: ReturnType<typeof setTimeout> | undefined;

  function startTimers(): void {
    stopTimers();
    // Input keeps the file within seconds of the learner (saveWhenBehind); this one only looks
    // at a session that went quiet, and a save with nothing new is skipped.
    saveTimer = setInterval(() => void store(), config.SAVE_INTERVAL);
    syncCheckTimer = setInterval(() => void sync.checkAndSync(), config.SYNC_CHECK_INTERVAL);
  }

  function stopTimers(): void {
    clearInterval(saveTimer);
    clearInterval(syncCheckTimer);
    clearTimeout(retryTimer);
    clearTimeout(loadRetryTimer);
    saveTimer = undefined;
    syncCheckTimer = undefined;
    retryTimer = undefined;
    loadRetryTimer = undefined;
  }

  // Set once the component has gone: nothing it started tries again for it.
  let tornDown = false;

  function retryLater(): void {
    if (retryTimer !== undefined || tornDown) return;
    retryTimer = setTimeout(() => {
      retryTimer = undefined;
      void store();
    }, FAILED_SAVE_RETRY_MS);
  }

  function armInactivityTimer(delay: number): void {
    clearTimeout(inactivityTimer);
    inactivityTimer = setTimeout(handleInactivity, delay);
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
    const step = applySessionEvent("inactivity");
    if (step.recheckIn !== null) {
      armInactivityTimer(step.recheckIn);
      return;
    }
    console.log("User inactive, ending session");
    void store();
  }

  // ---- listeners --------------------------------------------------------------------------

  let listenersAttached = false;

  /**
   * Constant work and no render while a session runs: two clock readings and a few tests. A
   * session found broken (a suspend, a clock set) is stored at once.
   */
  function handleActivity(): void {
    const step = applySessionEvent("activity");
    if (step.started) console.log("Activity detected - starting new session");
    if (inactivityTimer === undefined) armInactivityTimer(config.INACTIVITY_TIMEOUT);
    saveWhenBehind(step);
  }

  /**
   * The page goes away without waiting (reload, navigation, closing tab) or is hidden: the
   * session ends now and the record is handed over before the document goes.
   */
  function leaveNow(): void {
    applySessionEvent("leave");
    void store();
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

  // ---- operations -------------------------------------------------------------------------

  async function initTimeTracking(): Promise<void> {
    // The session counts from the first render whatever the disk does: a record that cannot be
    // read yet, or a first save that fails, is tried again while the tracker runs.
    startTimers();
    attachActivityListeners();
    await startRecord();
  }

  /** Holds the stored record, or a new one for this device. Never rejects. */
  async function startRecord(): Promise<void> {
    let loaded: LocalTimeData | null;
    try {
      loaded = (await invokeCommand("load_local_time_data")) as LocalTimeData | null;
    } catch (error) {
      console.error("Failed to initialize time tracking:", error);
      cells.statusMessage.set(INIT_FAILED_STATUS);
      if (tornDown) return;
      loadRetryTimer = setTimeout(() => {
        loadRetryTimer = undefined;
        void startRecord();
      }, FAILED_SAVE_RETRY_MS);
      return;
    }
    if (cells.statusMessage.get() === INIT_FAILED_STATUS) cells.statusMessage.set("");
    if (loaded) {
      const { [DAMAGED_RECORD_KEY]: keptAs, ...record } = loaded as LocalTimeData & {
        [DAMAGED_RECORD_KEY]?: unknown;
      };
      keeper.start(record, typeof keptAs !== "string");
      if (typeof keptAs === "string") cells.statusMessage.set(damagedRecordStatus(keptAs));
      else if (Date.now() - loaded.last_sync * 1000 >= config.SYNC_INTERVAL) {
        cells.statusMessage.set("📅 Time for daily sync...");
        setTimeout(() => void sync.performSync(), config.DAILY_SYNC_DELAY);
      }
    } else {
      const device = cells.deviceInfo.current;
      if (!device) {
        console.error("Failed to initialize time tracking:", new Error("No device information"));
        cells.statusMessage.set(INIT_FAILED_STATUS);
        return;
      }
      keeper.start(createTimeRecord(device.device_id, toSeconds(Date.now())), false);
    }
    // The session since the first render goes to disk now rather than at the next input.
    await store();
  }

  function handleWindowFocused(): void {
    // Coming back to the window is activity: without input the session ends a timeout later.
    const step = applySessionEvent("focus");
    if (inactivityTimer === undefined) armInactivityTimer(config.INACTIVITY_TIMEOUT);
    if (step.started) console.log("Window focused - starting new session");
    saveWhenBehind(step);
  }

  function handleWindowBlurred(): void {
    if (!cells.isTracking.get()) return;
    applySessionEvent("blur");
    console.log("Window blurred - ending session");
    void store();
  }

  function handleWindowClosing(): void {
    // The window goes half a second later: the record is handed over at once. Tracking goes
    // on, with a new session from now.
    applySessionEvent("close");
    void store();
  }

  async function handleManualSync(): Promise<void> {
    if (!cells.isSyncing.get()) await sync.performSync();
  }

  async function saveBeforeLeaving(): Promise<void> {
    applySessionEvent("leave");
    let limit: ReturnType<typeof setTimeout> | undefined;
    const timeUp = new Promise<void>((resolve) => {
      limit = setTimeout(resolve, LEAVE_SAVE_LIMIT_MS);
    });
    await Promise.race([store(), timeUp]);
    clearTimeout(limit);
  }

  async function discardLocalRecord(): Promise<void> {
    // A session that already ended (a suspend, a clock set back) ends first: a restart from now
    // must not be measured against its last activity.
    endSessionIfInactive();
    const startAt = cells.sessionStartAt.get();
    const startPiece = piece;
    const removal = keeper.discard();
    // The time tracked so far went with the record; a session that goes on starts now, as a
    // new piece: what a sync accepted of the old one must not come out of it.
    const restartAt = Date.now();
    if (cells.isTracking.get()) {
      cells.sessionStartAt.set(restartAt);
      piece = newPiece();
    }
    const restartPiece = piece;
    try {
      await removal;
    } catch (error) {
      if (cells.sessionStartAt.get() === restartAt && piece === restartPiece) {
        cells.sessionStartAt.set(startAt);
        piece = startPiece;
      }
      throw error;
    }
  }

  // The activity listeners stay: they belong to the page, not to this component.
  function tearDown(): void {
    tornDown = true;
    stopTimers();
    clearTimeout(inactivityTimer);
    inactivityTimer = undefined;
    applySessionEvent("leave");
    void store();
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
