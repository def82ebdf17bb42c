import { statusColor } from "../lib/status-color";
import { darkHalo } from "./legible-text";

/**
 * The panel's status line. Its live region is on the page before the first message, so that a
 * screen reader announces each message as it arrives; the visible line shows only with a message.
 */
export function StatusLine({ message }: { message: string }) {
  return (
    <div role="status">
      {message !== "" && (
        <div
          style={{
            marginTop: "10px",
            padding: "8px 12px",
            background: "rgba(255, 255, 255, 0.05)",
            borderRadius: "6px",
            fontSize: "12px",
            textAlign: "center",
            color: statusColor(message),
            // The alert red reads at 3.5:1 on the panel; with the halo every status colour
            // passes 4.5:1.
            ...darkHalo,
          }}
        >
          {message}
        </div>
      )}
    </div>
  );
}
