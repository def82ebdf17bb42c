#!/usr/bin/env bash
# Starts Korvel. With a display it simply opens the window. Without one it runs the program on a
# virtual display with a small window manager, saves a screenshot once the dashboard is shown,
# prints the screenshot's path and ends the program.
set -euo pipefail

program=${1:?usage: run.sh path/to/korvel [screenshot.png]}
screenshot=${2:-$(pwd)/build/korvel-screenshot.png}

if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
  exec "$program"
fi

echo "No display available: running Korvel on a virtual display and taking a screenshot."

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# shellcheck source=virtual-display.sh
source "$(dirname "${BASH_SOURCE[0]}")/virtual-display.sh"
if ! start_virtual_display; then
  echo "Xvfb did not start" >&2
  exit 1
fi

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

output=$(mktemp)
"$program" >"$output" 2>&1 &
pids+=($!)

title="Korvel - Secure Learning Platform"
if ! timeout 60 bash -c "until grep -q '^Device Info: ' '$output'; do sleep 0.2; done"; then
  echo "Korvel did not start; its output:" >&2
  cat "$output" >&2
  exit 1
fi
xdotool search --sync --name "$title" >/dev/null
# The dashboard replaces the start-up screen as soon as the device information is back; give
# the page a moment to paint it.
sleep 3
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
cat "$output"
echo "Screenshot: $screenshot"
