import { useCallback, useRef, useState } from "react";
import { DASHBOARD_NAV_ID, type NavItem } from "../config/navigation";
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
 * that the open session is stored before the dashboard goes. The dashboard shows before the
 * device information has come, so an address is built only once `deviceInfo` has settled: a
 * click in the first moments still carries the device's identity.
 */
export function usePlatformNavigation(
  deviceInfo: Promise<DeviceInfo | null>,
  beforeLeaving: () => Promise<void>,
): PlatformNavigation {
  const [showExternal, setShowExternal] = useState(false);
  const [activeNavId, setActiveNavId] = useState(DASHBOARD_NAV_ID);
  const deviceInfoRef = useRef(deviceInfo);
  deviceInfoRef.current = deviceInfo;
  const beforeLeavingRef = useRef(beforeLeaving);
  beforeLeavingRef.current = beforeLeaving;

  const openPlatformPath = useCallback((path: string) => {
    setShowExternal(true);
    void Promise.all([deviceInfoRef.current, beforeLeavingRef.current()]).then(([info]) => {
      navigateTo(platformAddress(path, info, Date.now()));
      // Only takes effect if this document is still shown a second later.
      window.setTimeout(injectFloatingNav, FLOATING_NAV_DELAY_MS);
    });
  }, []);

  const handleNavClick = useCallback(
    (item: NavItem) => {
      setActiveNavId(item.id);
      if (item.id === DASHBOARD_NAV_ID) {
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
