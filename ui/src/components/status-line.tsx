import { statusColor } from "../lib/status-color";

export function StatusLine({ message }: { message: string }) {
  return (
    <div
      role="status"
      style={{
        marginTop: "10px",
        padding: "8px 12px",
        background: "rgba(255, 255, 255, 0.05)",
        borderRadius: "6px",
        fontSize: "12px",
        textAlign: "center",
        color: statusColor(message),
      }}
    >
      {message}
    </div>
  );
}
