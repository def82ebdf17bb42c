import type { CSSProperties } from "react";
import type { DeviceInfo } from "../types/device-info";

const labelStyle: CSSProperties = {
  color: "#a8a9c1",
  fontSize: "14px",
  fontWeight: 500,
  padding: "12px 0",
  textAlign: "left",
};
const valueStyle: CSSProperties = {
  color: "#ffffff",
  fontSize: "14px",
  padding: "12px 0",
  textAlign: "right",
};
const rowDivider: CSSProperties = { borderBottom: "1px solid rgba(255, 255, 255, 0.05)" };

function capitalizeWords(text: string): string {
  return text.replace(/\b\w/g, (letter) => letter.toUpperCase());
}

export function DeviceTable({ deviceInfo }: { deviceInfo: DeviceInfo }) {
  const rows: Array<[label: string, value: string, style?: CSSProperties]> = [
    [
      "Device ID",
      deviceInfo.device_id,
      { fontFamily: "monospace", wordBreak: "break-all", overflowWrap: "anywhere" },
    ],
    ["Type", capitalizeWords(deviceInfo.device_type)],
    ["Operating System", deviceInfo.os],
    ["App Version", deviceInfo.app_version],
  ];

  return (
    <table style={{ width: "100%", borderCollapse: "collapse" }}>
      <tbody>
        {rows.map(([label, value, extra], index) => (
          <tr key={label} style={index < rows.length - 1 ? rowDivider : undefined}>
            <td style={labelStyle}>{label}</td>
            <td style={{ ...valueStyle, ...extra }}>{value}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
