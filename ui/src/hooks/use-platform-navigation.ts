import { useCallback, useRef, useState } from "react";
import type { NavItem } from "../config/navigation";
import { injectFloatingNav } from "../lib/floating-nav";
import { navigateTo } from "../lib/navigate";
import { platformAddress } from "../lib/platform-address";
import type { DeviceInfo } from "../types/device-info";

const FLOATING_NAV_DELAY_MS = 1000;

export interface PlatformNavigation {
  showExternal: boolean;
  activeNavId: string;
  openPlatformPath: (path: string) => void;
  handleNavClick: (item: NavItem) => void;
  /** Back to the dashboard state, as the return marker asks. */
  showDashboard: () => void;
}

/**
 * Hands the web view over to platform pages and keeps the bottom navigation's active item.
 * `beforeLeaving` runs first and is waited for (it never rejects and bounds its own wait), so
 * that the open session is stored before the dashboard goes.
 */
export function usePlatformNavigation(
  deviceInfo: DeviceInfo | null,
  beforeLeaving: () => Promise<void>,
): PlatformNavigation {
  const [showExternal, setShowExternal] = useState(false);
  const [activeNavId, setActiveNavId] = useState("dashboard");
  const deviceInfoRef = useRef(deviceInfo);
  deviceInfoRef.current = deviceInfo;
  const beforeLeavingRef = useRef(beforeLeaving);
  beforeLeavingRef.current = beforeLeaving;

  const openPlatformPath = useCallback((path: string) => {
    setShowExternal(true);
    void beforeLeavingRef.current().then(() => {
      navigateTo(platformAddress(path, deviceInfoRef.current, Date.now()));
      // Only takes effect if this document is still shown a second later.
      window.setTimeout(injectFloatingNav, FLOATING_NAV_DELAY_MS);
    });
  }, []);

  const handleNavClick = useCallback(
    (item: NavItem) => {
      setActiveNavId(item.id);
      if (item.id === "dashboard") {
        setShowExternal(false);
      } else if (item.path) {
        openPlatformPath(item.path);
      }
    },
    [openPlatformPath],
  );

  const showDashboard = useCallback(() => setShowExternal(false), []);

  return { showExternal, activeNavId, openPlatformPath, handleNavClick, showDashboard };
}
