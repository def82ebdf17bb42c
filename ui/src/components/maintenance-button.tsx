import { useHover } from "../hooks/use-hover";
import { darkHalo } from "./legible-text";

interface MaintenanceButtonProps {
  icon: string;
  label: string;
  onClick: () => void;
}

export function MaintenanceButton({ icon, label, onClick }: MaintenanceButtonProps) {
  const [hovered, hoverHandlers] = useHover();

  return (
    <button
      type="button"
      onClick={onClick}
      {...hoverHandlers}
      style={{
        padding: "12px",
        background: hovered ? "rgba(231, 76, 60, 0.2)" : "rgba(231, 76, 60, 0.1)",
        color: "#e74c3c",
        ...darkHalo,
        fontSize: "14px",
        fontWeight: 500,
        border: "1px solid rgba(231, 76, 60, 0.3)",
        borderRadius: "8px",
        display: "flex",
        alignItems: "center",
        gap: "8px",
        cursor: "pointer",
        transition: "all 0.3s ease",
        transform: hovered ? "translateY(-2px)" : "translateY(0)",
      }}
    >
      <i className={`fas ${icon}`} aria-hidden="true" />
      {label}
    </button>
  );
}
