import { useHover } from "../hooks/use-hover";
import { softShadow } from "./legible-text";

interface SyncButtonProps {
  isSyncing: boolean;
  onSync: () => void;
}

export function SyncButton({ isSyncing, onSync }: SyncButtonProps) {
  const [hovered, hoverHandlers] = useHover();
  const lifted = hovered && !isSyncing;

  return (
    // Announced as unavailable while a sync runs but never `disabled`: a disabled button drops
    // the focus, and a keyboard user who pressed Enter would be thrown out of the panel's order.
    <button
      type="button"
      aria-disabled={isSyncing}
      onClick={() => {
        if (!isSyncing) onSync();
      }}
      {...hoverHandlers}
      style={{
        width: "100%",
        marginTop: "15px",
        padding: "12px",
        color: "white",
        ...softShadow,
        fontSize: "14px",
        fontWeight: 600,
        border: "none",
        borderRadius: "8px",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: "8px",
        transition: "all 0.3s ease",
        background: isSyncing
          ? "rgba(102, 126, 234, 0.5)"
          : "linear-gradient(135deg, #667eea 0%, #764ba2 100%)",
        cursor: isSyncing ? "not-allowed" : "pointer",
        transform: lifted ? "translateY(-2px)" : "translateY(0)",
        boxShadow: lifted ? "0 4px 20px rgba(102, 126, 234, 0.4)" : "none",
      }}
    >
      <i
        className={isSyncing ? "fas fa-spinner fa-spin" : "fas fa-cloud-upload-alt"}
        aria-hidden="true"
      />
      {isSyncing ? "Syncing..." : "Sync Time Now"}
    </button>
  );
}
