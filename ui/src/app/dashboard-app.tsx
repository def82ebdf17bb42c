import { useState } from "react";
import { AppHeader } from "../components/app-header";
import { ExternalLoading } from "../components/external-loading";
import { StartupScreen } from "../components/startup-screen";
import { useDeviceInfo } from "../hooks/use-device-info";
import { useGreeting } from "../hooks/use-greeting";
import { usePageEvents, type PageEventHandlers } from "../hooks/use-page-events";
import { useParticles } from "../hooks/use-particles";
import { useReturnMarker } from "../hooks/use-return-marker";

// The time tracker takes these over; until then the window events are only listened for.
const pageEventHandlers: PageEventHandlers = {
  onWindowFocused: () => {},
  onWindowBlurred: () => {},
  onWindowClosing: () => {},
};

export function DashboardApp() {
  // The hooks' effects run after the first render in this order: greeting, device information
  // (not awaited), return marker, page events. The particles wait for the dashboard to show.
  const greeting = useGreeting();
  const [showExternal, setShowExternal] = useState(false);
  const { initializing } = useDeviceInfo();
  useParticles(!initializing && !showExternal);
  useReturnMarker(() => setShowExternal(false));
  usePageEvents(pageEventHandlers);

  if (initializing) return <StartupScreen />;
  if (showExternal) return <ExternalLoading />;

  return (
    <div className="premium-app">
      <div className="particles" />
      <div className="dashboard-container">
        <AppHeader greeting={greeting} />
        <main className="dashboard-main" />
      </div>
    </div>
  );
}
