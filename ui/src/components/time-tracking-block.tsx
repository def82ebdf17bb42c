import type { CSSProperties } from "react";
import { useNow } from "../hooks/use-now";
import { formatDuration } from "../lib/format-duration";
import { darkHalo } from "./legible-text";
import type { LocalTimeData } from "../types/time-data";
import { StatusLine } from "./status-line";
import { SyncButton } from "./sync-button";

interface TimeTrackingBlockProps {
  /** None while the tracker holds no record (it could not be read yet). */
  timeRecord: LocalTimeData | null;
  isTracking: boolean;
  sessionStartAt: number;
  unstoredSeconds: number;
  isSyncing: boolean;
  statusMessage: string;
  onSync: () => void;
}

const cell: CSSProperties = { padding: "8px 0", fontSize: "14px" };
const labelCell: CSSProperties = { ...cell, color: "#a8a9c1", textAlign: "left" };
const valueCell: CSSProperties = { ...cell, textAlign: "right" };

export function TimeTrackingBlock({
  timeRecord,
  isTracking,
  sessionStartAt,
  unstoredSeconds,
  isSyncing,
  statusMessage,
  onSync,
}: TimeTrackingBlockProps) {
  // The block's own clock moves the figure once a second while the panel is open; activity
  // does not render the page.
  const now = useNow(1000);
  const currentSession = isTracking
    ? formatDuration(Math.max(0, Math.floor((now - sessionStartAt) / 1000)))
    : "Inactive";

  return (
    <>
      <h3 style={{ fontSize: "18px", fontWeight: 600, marginBottom: "15px", color: "#ffffff" }}>
        Time Tracking
      </h3>
      <table style={{ width: "100%", borderCollapse: "collapse" }}>
        <tbody>
          {timeRecord && (
            <tr>
              <td style={labelCell}>Unsaved Time</td>
              <td style={{ ...valueCell, color: "#ffffff", fontWeight: 600 }}>
                {formatDuration(timeRecord.total_unsync_time)}
              </td>
            </tr>
          )}
          {unstoredSeconds > 0 && (
            <tr>
              <td style={labelCell}>Not Yet Stored</td>
              <td style={{ ...valueCell, color: "#f39c12", fontWeight: 600 }}>
                ⚠️ {formatDuration(unstoredSeconds)}
              </td>
            </tr>
          )}
          {timeRecord && (
            <tr>
              <td style={labelCell}>Last Sync</td>
              <td style={{ ...valueCell, color: "#ffffff" }}>
                {new Date(timeRecord.last_sync * 1000).toLocaleString()}
              </td>
            </tr>
          )}
          <tr>
            <td style={labelCell}>Current Session</td>
            <td style={{ ...valueCell, color: "#667eea", fontWeight: 600, ...darkHalo }}>
              {currentSession}
            </td>
          </tr>
        </tbody>
      </table>
      <SyncButton isSyncing={isSyncing} onSync={onSync} />
      <StatusLine message={statusMessage} />
    </>
  );
}
