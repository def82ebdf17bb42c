import { useEffect, useRef, useState } from "react";
import { readClock } from "../lib/clock";
import { createTrackerOperations, type Cell, type TrackerOperations } from "../lib/time-tracker";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData } from "../types/time-data";

export interface TimeTracker extends Omit<TrackerOperations, "tearDown"> {
  /** The record as the native side stored it, as far as the page knows. */
  timeRecord: LocalTimeData | null;
  isTracking: boolean;
  /** Milliseconds since the epoch at which the running session began. */
  sessionStartAt: number;
  /** Seconds of ended sessions that the native side has not stored yet (a failed save). */
  unstoredSeconds: number;
  statusMessage: string;
  isSyncing: boolean;
  setStatusMessage(text: string): void;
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
