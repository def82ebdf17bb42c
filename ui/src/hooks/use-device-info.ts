import { useEffect, useState } from "react";
import { invokeCommand } from "../lib/native-bridge";
import type { DeviceInfo } from "../types/device-info";

export interface DeviceInfoState {
  /** The record once it has come; null before and when the call failed. */
  deviceInfo: DeviceInfo | null;
  /** Settles with the call: the record, or null when the call failed. Never rejects. */
  settled: Promise<DeviceInfo | null>;
}

function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

/**
 * Asks the native side for the device record once. The dashboard does not wait for it; what
 * needs the record (the tracker, the platform addresses) waits for `settled`.
 */
export function useDeviceInfo(): DeviceInfoState {
  const [deviceInfo, setDeviceInfo] = useState<DeviceInfo | null>(null);
  const [answer] = useState(() => deferred<DeviceInfo | null>());

  useEffect(() => {
    const loadDeviceInfo = async () => {
      let record: DeviceInfo | null = null;
      try {
        record = (await invokeCommand("get_device_info")) as DeviceInfo;
        setDeviceInfo(record);
      } catch (error) {
        console.error("Device auth error:", error);
      } finally {
        answer.resolve(record);
      }
    };
    void loadDeviceInfo();
  }, [answer]);

  return { deviceInfo, settled: answer.promise };
}
