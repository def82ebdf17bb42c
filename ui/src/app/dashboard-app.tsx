import { useRef, useState } from "react";
import { DashboardView } from "../components/dashboard-view";
import { DevicePanel } from "../components/device-panel";
import { ExternalLoading } from "../components/external-loading";
import { useDeviceInfo } from "../hooks/use-device-info";
import { useGreeting } from "../hooks/use-greeting";
import { useMaintenance } from "../hooks/use-maintenance";
import { usePageEvents } from "../hooks/use-page-events";
import { useParticles } from "../hooks/use-particles";
import { usePlatformNavigation } from "../hooks/use-platform-navigation";
import { useQuietAnimations } from "../hooks/use-quiet-animations";
import { useReturnMarker } from "../hooks/use-return-marker";
import { useTimeTracker } from "../hooks/use-time-tracker";

export function DashboardApp() {
  // The dashboard is drawn from the first render, which takes over the markup the packed
  // document already shows; the device information is asked for after it and not waited for.
  // The hooks' effects run after the first render in this order: device information, time
  // tracker (which waits for the device information), particles, return marker, page events.
  const greeting = useGreeting();
  const { deviceInfo, settled } = useDeviceInfo();
  const tracker = useTimeTracker(deviceInfo);
  const navigation = usePlatformNavigation(settled, tracker.saveBeforeLeaving);
  const [showDevicePanel, setShowDevicePanel] = useState(false);
  const deviceInfoButtonRef = useRef<HTMLButtonElement>(null);
  useParticles(!navigation.showExternal);
  useReturnMarker(navigation.showDashboard);
  const quietAnimations = useQuietAnimations();
  usePageEvents({
    onWindowFocused: () => {
      quietAnimations.windowFocused();
      tracker.handleWindowFocused();
    },
    onWindowBlurred: () => {
      quietAnimations.windowBlurred();
      tracker.handleWindowBlurred();
    },
    onWindowClosing: tracker.handleWindowClosing,
  });
  const maintenance = useMaintenance(tracker);

  if (navigation.showExternal) return <ExternalLoading />;

  return (
    <DashboardView
      greeting={greeting}
      activeNavId={navigation.activeNavId}
      onOpen={navigation.openPlatformPath}
      onNavClick={navigation.handleNavClick}
      onDeviceInfoClick={() => setShowDevicePanel(true)}
      deviceInfoButtonRef={deviceInfoButtonRef}
      devicePanel={
        showDevicePanel && (
          <DevicePanel
            deviceInfo={deviceInfo}
            timeRecord={tracker.timeRecord}
            isTracking={tracker.isTracking}
            sessionStartAt={tracker.sessionStartAt}
            unstoredSeconds={tracker.unstoredSeconds}
            isSyncing={tracker.isSyncing}
            statusMessage={tracker.statusMessage}
            onClose={() => setShowDevicePanel(false)}
            returnFocusRef={deviceInfoButtonRef}
            onSync={() => void tracker.handleManualSync()}
            onClearCache={() => void maintenance.handleClearCache()}
            onClearLocalStorage={() => void maintenance.handleClearLocalStorage()}
          />
        )
      }
    />
  );
}
