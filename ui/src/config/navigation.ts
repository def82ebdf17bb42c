export interface NavItem {
  id: string;
  icon: string;
  label: string;
  /** Absent for the dashboard itself. */
  path?: string;
}

/** The bottom navigation's item for the dashboard itself, the one active at start. */
export const DASHBOARD_NAV_ID = "dashboard";

export const NAV_ITEMS: readonly NavItem[] = [
  { id: DASHBOARD_NAV_ID, icon: "fa-home", label: "Dashboard" },
  { id: "news", icon: "fa-newspaper", label: "News", path: "/zarn-news" },
  { id: "purchase", icon: "fa-shopping-cart", label: "Purchase", path: "/zarn-my-purchases" },
  { id: "results", icon: "fa-chart-line", label: "Results", path: "/zarn-app-my-results" },
  { id: "recordings", icon: "fa-video", label: "Recordings", path: "/secure-zarn-recording" },
];

export interface FloatingNavEntry {
  label: string;
  icon: string;
  /** Relative addresses stay on the document that shows the bar; the rest join the base URL. */
  href: string;
  relative: boolean;
  active: boolean;
}

// The floating bar links plainly, without the token or the device parameters.
export const FLOATING_NAV_ENTRIES: readonly FloatingNavEntry[] = [
  { label: "Dashboard", icon: "fa-th-large", href: "/?return=true", relative: true, active: true },
  {
    label: "News",
    icon: "fa-newspaper",
    href: "/zarn-news?app=true",
    relative: false,
    active: false,
  },
  {
    label: "Purchase",
    icon: "fa-shopping-cart",
    href: "/app-my-purchases?app=true",
    relative: false,
    active: false,
  },
  {
    label: "Results",
    icon: "fa-chart-line",
    href: "/app-my-results?app=true",
    relative: false,
    active: false,
  },
  {
    label: "Recordings",
    icon: "fa-video",
    href: "/secure-recording?app=true",
    relative: false,
    active: false,
  },
];
