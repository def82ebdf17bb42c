import { describe, expect, it } from "vitest";
import { PLATFORM_BASE_URL } from "../config/platform";
import { appSignature, platformAddress } from "./platform-address";

const DEVICE = {
  device_id: "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10",
  device_type: "desktop",
  os: "Debian GNU/Linux 12",
  app_version: "1.0.0",
};
const NOW = 1765800000123;

// Base64 computed outside the page (Node's Buffer) for the default marker "KorvelDesk".
const SIGNATURES: Record<string, string> = {
  "0f9c2f4e-6a55-4c59-8a43-2f3d8f1b7a10":
    "MGY5YzJmNGUtNmE1NS00YzU5LThhNDMtMmYzZDhmMWI3YTEwS29ydmVsRGVzaw==",
  "é?é~a": "w6k/w6l+YUtvcnZlbERlc2s=",
};
function expectedSignature(deviceId: string): string {
  return SIGNATURES[deviceId];
}

describe("platformAddress", () => {
  it.each([
    {
      path: "/CertificateLevel",
      device: DEVICE,
      expected:
        `/CertificateLevel?app=true&token=${NOW}&device_id=${DEVICE.device_id}` +
        `&device_type=desktop&app_signature=` +
        encodeURIComponent(expectedSignature(DEVICE.device_id)),
    },
    {
      path: "/exam?cat=2",
      device: DEVICE,
      expected:
        `/exam?cat=2&app=true&token=${NOW}&device_id=${DEVICE.device_id}` +
        `&device_type=desktop&app_signature=` +
        encodeURIComponent(expectedSignature(DEVICE.device_id)),
    },
    { path: "/user", device: null, expected: `/user?app=true&token=${NOW}` },
    { path: "/exam?cat=2", device: null, expected: `/exam?cat=2&app=true&token=${NOW}` },
  ])("$path with device $device.device_type", ({ path, device, expected }) => {
    expect(platformAddress(path, device, NOW)).toBe(PLATFORM_BASE_URL + expected);
  });

  it("form-encodes values: a space as '+', and '+', '/', '=' of the signature percent-encoded", () => {
    // A hand-edited identifier whose signature holds all three Base64 symbols.
    const device = { ...DEVICE, device_id: "é?é~a", device_type: "desktop computer" };
    const signature = expectedSignature(device.device_id);
    expect(signature).toMatch(/\+/);
    expect(signature).toMatch(/\//);
    expect(signature).toMatch(/=$/);

    const address = platformAddress("/CertificateLevel", device, NOW);
    const query = address.slice(address.indexOf("?") + 1);
    expect(query).toContain("device_type=desktop+computer");
    expect(query).toContain("device_id=%C3%A9%3F%C3%A9%7Ea");
    const encodedSignature = query.split("app_signature=")[1];
    expect(encodedSignature).toBe("w6k%2Fw6l%2BYUtvcnZlbERlc2s%3D");
    expect(new URLSearchParams(query).get("app_signature")).toBe(signature);
  });

  it("signs the same way on every call for one device", () => {
    expect(appSignature(DEVICE.device_id)).toBe(expectedSignature(DEVICE.device_id));
    expect(appSignature(DEVICE.device_id)).toBe(appSignature(DEVICE.device_id));
  });
});
