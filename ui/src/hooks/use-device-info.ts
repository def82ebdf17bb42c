import { useEffect, useState } from "react";
import { invokeCommand } from "../lib/native-bridge";
import type { DeviceInfo } from "../types/device-info";

export interface DeviceInfoState {
  deviceInfo: DeviceInfo | null;
  initializing: boolean;
}

/** Asks the native side for the device record once; start-up ends when the call settles. */
export function useDeviceInfo(): DeviceInfoState {
  const [deviceInfo, setDeviceInfo] = useState<DeviceInfo | null>(null);
  const [initializing, setInitializing] = useState(true);

  useEffect(() => {
    const loadDeviceInfo = async () => {
      try {
        setDeviceInfo((await invokeCommand("get_device_info")) as DeviceInfo);
      } catch (error) {
        console.error("Device auth error:", error);
      } finally {
        setInitializing(false);
      }
    };
    void loadDeviceInfo();
  }, []);

  return { deviceInfo, initializing };
}
