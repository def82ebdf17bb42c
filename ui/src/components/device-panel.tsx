import { forwardRef, useRef, type CSSProperties, type RefObject } from "react";
import { useHover } from "../hooks/use-hover";
import { useModalDialog } from "../hooks/use-modal-dialog";
import type { DeviceInfo } from "../types/device-info";
import type { LocalTimeData } from "../types/time-data";
import { DeviceTable } from "./device-table";
import { accentGradientText } from "./legible-text";
import { MaintenanceBlock } from "./maintenance-block";
import { TimeTrackingBlock } from "./time-tracking-block";

export interface DevicePanelProps {
  deviceInfo: DeviceInfo | null;
  timeRecord: LocalTimeData | null;
  isTracking: boolean;
  sessionStartAt: number;
  /** Seconds of ended sessions not stored yet; shown only when above 0. */
  unstoredSeconds: number;
  isSyncing: boolean;
  statusMessage: string;
  onClose: () => void;
  onSync: () => void;
  onClearCache: () => void;
  onClearLocalStorage: () => void;
  /** Where focus returns on closing when nothing had the focus at opening. */
  returnFocusRef?: RefObject<HTMLElement>;
}

const block: CSSProperties = {
  background: "rgba(255, 255, 255, 0.05)",
  borderRadius: "12px",
  padding: "20px",
  border: "1px solid rgba(255, 255, 255, 0.08)",
};
const spacedBlock: CSSProperties = { ...block, marginBottom: "20px" };

const CloseButton = forwardRef<HTMLButtonElement, { onClose: () => void }>(function CloseButton(
  { onClose },
  ref,
) {
  const [hovered, hoverHandlers] = useHover();
  return (
    <button
      ref={ref}
      type="button"
      aria-label="Close"
      onClick={onClose}
      {...hoverHandlers}
      style={{
        width: "36px",
        height: "36px",
        borderRadius: "8px",
        border: "none",
        background: hovered ? "rgba(255, 255, 255, 0.2)" : "rgba(255, 255, 255, 0.1)",
        cursor: "pointer",
      }}
    >
      <i className="fas fa-times" aria-hidden="true" style={{ color: "#a8a9c1" }} />
    </button>
  );
});

export function DevicePanel(props: DevicePanelProps) {
  const { deviceInfo, timeRecord, onClose } = props;
  const layerRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  useModalDialog({
    layerRef,
    dialogRef,
    initialFocusRef: closeRef,
    returnFocusRef: props.returnFocusRef,
    onClose,
  });

  return (
    <div
      ref={layerRef}
      className="device-info-modal"
      onClick={onClose}
      style={{
        position: "fixed",
        inset: 0,
        background: "rgba(0, 0, 0, 0.8)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        zIndex: 10000,
        padding: "20px",
        animation: "fadeIn 0.3s ease-out",
      }}
    >
      <div
        ref={dialogRef}
        className="device-info-content"
        role="dialog"
        aria-modal="true"
        aria-labelledby="device-info-title"
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
        style={{
          background: "linear-gradient(135deg, #1a1b3a 0%, #12142d 100%)",
          borderRadius: "20px",
          padding: "30px",
          width: "100%",
          maxWidth: "500px",
          border: "1px solid rgba(255, 255, 255, 0.1)",
          boxShadow: "0 20px 60px rgba(0, 0, 0, 0.5)",
          animation: "slideUp 0.3s ease-out",
          maxHeight: "80vh",
          overflowY: "auto",
        }}
      >
        <div
          style={{
            display: "flex",
            justifyContent: "space-between",
            alignItems: "center",
            marginBottom: "20px",
          }}
        >
          <h2
            id="device-info-title"
            style={{
              fontSize: "24px",
              fontWeight: 700,
              margin: 0,
              ...accentGradientText,
            }}
          >
            Device Information
          </h2>
          <CloseButton ref={closeRef} onClose={onClose} />
        </div>

        {deviceInfo ? (
          <>
            <div style={spacedBlock}>
              <DeviceTable deviceInfo={deviceInfo} />
            </div>
            {/* Without a record the block still shows the tracker's status: why none is held. */}
            {(timeRecord || props.statusMessage) && (
              <div style={spacedBlock}>
                <TimeTrackingBlock
                  timeRecord={timeRecord}
                  isTracking={props.isTracking}
                  sessionStartAt={props.sessionStartAt}
                  unstoredSeconds={props.unstoredSeconds}
                  isSyncing={props.isSyncing}
                  statusMessage={props.statusMessage}
                  onSync={props.onSync}
                />
              </div>
            )}
            <div style={block}>
              <MaintenanceBlock
                onClearCache={props.onClearCache}
                onClearLocalStorage={props.onClearLocalStorage}
              />
            </div>
          </>
        ) : (
          <p style={{ color: "#a8a9c1", textAlign: "center" }}>Loading device information...</p>
        )}

        <div
          style={{
            marginTop: "20px",
            padding: "15px",
            background: "rgba(102, 126, 234, 0.1)",
            borderRadius: "8px",
            border: "1px solid rgba(102, 126, 234, 0.2)",
          }}
        >
          <p style={{ fontSize: "12px", color: "#a8a9c1", lineHeight: 1.6 }}>
            <i
              className="fas fa-shield-alt"
              aria-hidden="true"
              style={{ color: "#667eea", marginRight: "8px" }}
            />
            This device is registered for secure access to Korvel
          </p>
        </div>
      </div>
    </div>
  );
}
