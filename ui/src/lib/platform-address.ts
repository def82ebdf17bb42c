import { APP_SIGNATURE_SUFFIX, PLATFORM_BASE_URL } from "../config/platform";
import type { DeviceInfo } from "../types/device-info";

/** Base64 (standard alphabet, padded) of the device identifier followed by the app's marker. */
export function appSignature(deviceId: string): string {
  const bytes = new TextEncoder().encode(deviceId + APP_SIGNATURE_SUFFIX);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/**
 * The address of a platform path with the app's query appended in its fixed order. The query is
 * form-encoded as the URL standard defines it (space as "+", "+" "/" "=" percent-encoded).
 */
export function platformAddress(
  path: string,
  deviceInfo: DeviceInfo | null,
  nowMs: number,
): string {
  const query = new URLSearchParams();
  query.append("app", "true");
  query.append("token", String(nowMs));
  if (deviceInfo) {
    query.append("device_id", deviceInfo.device_id);
    query.append("device_type", deviceInfo.device_type);
    query.append("app_signature", appSignature(deviceInfo.device_id));
  }
  const separator = path.includes("?") ? "&" : "?";
  return `${PLATFORM_BASE_URL}${path}${separator}${query.toString()}`;
}
