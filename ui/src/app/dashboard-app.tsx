import { useRef, useState } from "react";
import { AppHeader } from "../components/app-header";
import { BottomNavigation } from "../components/bottom-navigation";
import { DevicePanel } from "../components/device-panel";
import { ExternalLoading } from "../components/external-loading";
import { QuickAccessSection } from "../components/quick-access-section";
import { SlideUpKeyframes } from "../components/slide-up-keyframes";
import { StartupScreen } from "../components/startup-screen";
import { StatsSection } from "../components/stats-section";
import { SubjectsSection } from "../components/subjects-section";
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
  // The hooks' effects run after the first render in this order: greeting, device information
  // (not awaited), time tracker (which waits for the device information), return marker, page
  // events. The particles wait for the dashboard to show.
  const greeting = useGreeting();
  const { deviceInfo, initializing } = useDeviceInfo();
  const tracker = useTimeTracker(deviceInfo);
  const navigation = usePlatformNavigation(deviceInfo, tracker.saveBeforeLeaving);
  const [showDevicePanel, setShowDevicePanel] = useState(false);
  const deviceInfoButtonRef = useRef<HTMLButtonElement>(null);
  useParticles(!initializing && !navigation.showExternal);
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

  if (initializing) return <StartupScreen />;
  if (navigation.showExternal) return <ExternalLoading />;

  const openUser = () => navigation.openPlatformPath("/user");

  return (
    <div className="premium-app">
      <div className="particles" aria-hidden="true" />
      <div className="dashboard-container">
        <AppHeader
          greeting={greeting}
          onDeviceInfoClick={() => setShowDevicePanel(true)}
          deviceInfoButtonRef={deviceInfoButtonRef}
          onUserClick={openUser}
        />
        <main className="dashboard-main">
          <StatsSection />
          <QuickAccessSection onOpen={navigation.openPlatformPath} />
          <SubjectsSection onOpen={navigation.openPlatformPath} />
        </main>
      </div>
      <BottomNavigation
        activeNavId={navigation.activeNavId}
        onNavClick={navigation.handleNavClick}
      />
      {showDevicePanel && (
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
      )}
      <SlideUpKeyframes />
    </div>
  );
}
