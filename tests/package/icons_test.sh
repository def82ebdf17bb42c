#!/usr/bin/env bash
# Checks the committed icon files that scripts/make-icons.sh writes: the bundle's five icons
# have the sizes their names promise, and the window icon's raw pixels (built into the program)
# are exactly the pixels of icons/32x32.png.
set -euo pipefail

icons=${1:?usage: icons_test.sh ICONS_DIR}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Each picture: its file, then its format, size and channels as `identify` reports them.
pictures=(
  "32x32.png|PNG 32x32 srgba"
  "128x128.png|PNG 128x128 srgba"
  "128x128@2x.png|PNG 256x256 srgba"
)
for row in "${pictures[@]}"; do
  file=${row%%|*}
  expected=${row#*|}
  if [[ ! -f "$icons/$file" ]]; then
    fail "$file is missing"
    continue
  fi
  measured=$(identify -format '%m %wx%h %[channels]' "$icons/$file")
  echo "$file: $measured"
  [[ "$measured" == "$expected" ]] || fail "$file is '$measured', expected '$expected'"
done

# The Windows icon holds the usual sizes up to 256, each with transparency.
if [[ -f "$icons/icon.ico" ]]; then
  ico_sizes=$(identify -format '%wx%h %[channels]\n' "$icons/icon.ico" | sort -n | tr '\n' ',')
  echo "icon.ico: $ico_sizes"
  for size in 16 32 48 256; do
    [[ ",$ico_sizes" == *",${size}x${size} srgba,"* ]] || fail "icon.ico lacks a ${size}x${size} picture with alpha"
  done
else
  fail "icon.ico is missing"
fi

# The macOS icon: its entries as icns2png lists them ('il32' 32x32 ..., 'ic08' 256x256 ...).
if [[ -f "$icons/icon.icns" ]]; then
  icns_entries=$(icns2png --list "$icons/icon.icns" | sed -n "s/^ *'\([a-z0-9]\{4\}\)' \([0-9]*x[0-9]*\) .*/\1 \2/p" |
    tr '\n' ',')
  echo "icon.icns: $icns_entries"
  for entry in "il32 32x32" "it32 128x128" "ic08 256x256" "ic09 512x512"; do
    [[ ",$icns_entries" == *",$entry,"* ]] || fail "icon.icns lacks the entry $entry"
  done
else
  fail "icon.icns is missing"
fi

# The built-in window icon: 4,096 bytes of straight RGBA, identical to the decoded 32x32.png.
raw="$icons/32x32.rgba"
if [[ -f "$raw" && -f "$icons/32x32.png" ]]; then
  bytes=$(stat -c %s "$raw")
  [[ "$bytes" == 4096 ]] || fail "32x32.rgba has $bytes bytes, expected 4096"
  cmp -s "$raw" <(convert "$icons/32x32.png" -depth 8 rgba:-) ||
    fail "32x32.rgba is not the pixels of 32x32.png; run scripts/make-icons.sh"
else
  fail "32x32.rgba is missing"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All icon checks passed"
