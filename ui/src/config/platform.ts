// Replaced at build time from KORVEL_PLATFORM_BASE_URL (see vite.config.ts).
declare const __KORVEL_PLATFORM_BASE_URL__: string;

/** The learning platform's base URL: scheme and host, no trailing slash. */
export const PLATFORM_BASE_URL: string = __KORVEL_PLATFORM_BASE_URL__;
