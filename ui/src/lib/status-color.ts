// A status message's leading symbol sets its colour; success wins over error, error over warning.
const STATUS_COLORS: ReadonlyArray<readonly [symbol: string, color: string]> = [
  ["✅", "#2ecc71"],
  ["❌", "#e74c3c"],
  ["⚠️", "#f39c12"],
];

export function statusColor(message: string): string {
  return STATUS_COLORS.find(([symbol]) => message.includes(symbol))?.[1] ?? "#ffffff";
}
