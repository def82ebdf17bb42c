import type { ReactNode, Ref } from "react";
import type { NavItem } from "../config/navigation";
import { AppHeader } from "./app-header";
import { BottomNavigation } from "./bottom-navigation";
import { QuickAccessSection } from "./quick-access-section";
import { SlideUpKeyframes } from "./slide-up-keyframes";
import { StatsSection } from "./stats-section";
import { SubjectsSection } from "./subjects-section";

export interface DashboardViewProps {
  greeting: string;
  activeNavId: string;
  onOpen: (path: string) => void;
  onNavClick: (item: NavItem) => void;
  onDeviceInfoClick: () => void;
  deviceInfoButtonRef?: Ref<HTMLButtonElement>;
  /** The device-information panel while it is open. */
  devicePanel?: ReactNode;
}

/**
 * The dashboard state as it is drawn. It holds no state of its own, so the build can write its
 * first frame into the packed document and the page takes that markup over unchanged.
 */
export function DashboardView({
  greeting,
  activeNavId,
  onOpen,
  onNavClick,
  onDeviceInfoClick,
  deviceInfoButtonRef,
  devicePanel,
}: DashboardViewProps) {
  return (
    <div className="premium-app">
      <div className="particles" aria-hidden="true" />
      <div className="dashboard-container">
        <AppHeader
          greeting={greeting}
          onDeviceInfoClick={onDeviceInfoClick}
          deviceInfoButtonRef={deviceInfoButtonRef}
          onUserClick={() => onOpen("/user")}
        />
        <main className="dashboard-main">
          <StatsSection />
          <QuickAccessSection onOpen={onOpen} />
          <SubjectsSection onOpen={onOpen} />
        </main>
      </div>
      <BottomNavigation activeNavId={activeNavId} onNavClick={onNavClick} />
      {devicePanel}
      <SlideUpKeyframes />
    </div>
  );
}
