import type { Ref } from "react";
import { HeaderIconButton } from "./header-icon-button";
import { accentGradientText } from "./legible-text";

/** Marks the greeting's heading, for the packed document's script that fills it. */
export const GREETING_ATTRIBUTE = "data-greeting";

interface AppHeaderProps {
  greeting: string;
  onDeviceInfoClick?: () => void;
  onUserClick?: () => void;
  /** The device-information button, where focus returns when the panel closes. */
  deviceInfoButtonRef?: Ref<HTMLButtonElement>;
}

export function AppHeader({
  greeting,
  onDeviceInfoClick,
  onUserClick,
  deviceInfoButtonRef,
}: AppHeaderProps) {
  return (
    <header className="app-header">
      <div className="header-content">
        <div className="brand">
          <div className="brand-icon">
            <i className="fas fa-graduation-cap" aria-hidden="true" />
          </div>
          <div className="brand-text">
            <h1>Korvel</h1>
            <p>Professional Learning Platform</p>
          </div>
        </div>

        <div className="header-actions">
          {/* No display value here: the narrow layout hides this block from the style sheet. */}
          <div style={{ textAlign: "right", marginRight: "20px" }}>
            {/* One text node, which the packed document's script fills before the first paint;
                should the hour have turned since, the page's own greeting replaces it quietly. */}
            <h2
              {...{ [GREETING_ATTRIBUTE]: "" }}
              suppressHydrationWarning
              style={{
                fontSize: "20px",
                fontWeight: 600,
                margin: 0,
                ...accentGradientText,
              }}
            >
              {`${greeting}!`}
            </h2>
            <p style={{ fontSize: "14px", color: "#a8a9c1", marginTop: "4px" }}>
              Ready to continue your learning journey?
            </p>
          </div>

          {/* No action of its own, so nothing for the keyboard or a screen reader. */}
          <div className="notification-bell" aria-hidden="true">
            <i className="fas fa-bell" aria-hidden="true" />
            <span className="notification-dot" />
          </div>

          <HeaderIconButton
            ref={deviceInfoButtonRef}
            className="device-info-icon"
            icon="fa-info-circle"
            label="Device information"
            onClick={onDeviceInfoClick}
          />
          <HeaderIconButton
            className="desktop-user-icon"
            icon="fa-user"
            label="User profile"
            onClick={onUserClick}
          />
          <button
            type="button"
            className="mobile-profile"
            aria-label="User profile"
            onClick={onUserClick}
          >
            <i className="fas fa-user" aria-hidden="true" />
          </button>
        </div>
      </div>
    </header>
  );
}
