import { MaintenanceButton } from "./maintenance-button";

interface MaintenanceBlockProps {
  onClearCache: () => void;
  onClearLocalStorage: () => void;
}

export function MaintenanceBlock({ onClearCache, onClearLocalStorage }: MaintenanceBlockProps) {
  return (
    <>
      <h3 style={{ fontSize: "18px", fontWeight: 600, marginBottom: "15px", color: "#ffffff" }}>
        Maintenance
      </h3>
      <div style={{ display: "flex", flexDirection: "column", gap: "10px" }}>
        <MaintenanceButton icon="fa-broom" label="Clear Cache" onClick={onClearCache} />
        <MaintenanceButton
          icon="fa-trash-alt"
          label="Clear Local Storage"
          onClick={onClearLocalStorage}
        />
      </div>
      <p style={{ fontSize: "12px", color: "#a8a9c1", lineHeight: 1.5, marginTop: "12px" }}>
        ⚠️ Warning: Clearing local storage will revoke your access.
      </p>
    </>
  );
}
