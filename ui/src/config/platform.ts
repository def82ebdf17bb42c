// Replaced at build time from the native build's settings (see vite.config.ts), so the page and
// the native side share one value of each.
declare const __KORVEL_PLATFORM_BASE_URL__: string;
declare const __KORVEL_APP_SIGNATURE_SUFFIX__: string;

/** The learning platform's base URL: scheme and host, no trailing slash. */
export const PLATFORM_BASE_URL: string = __KORVEL_PLATFORM_BASE_URL__;

/** The ten characters after the device identifier in `app_signature`; shared with the platform. */
export const APP_SIGNATURE_SUFFIX: string = __KORVEL_APP_SIGNATURE_SUFFIX__;

/** The icon style sheet that the page loads; the floating bar adds it where it is missing. */
export { ICON_SHEET_URL } from "./icon-sheet";
