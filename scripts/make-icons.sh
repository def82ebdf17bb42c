#!/usr/bin/env bash
# Remakes every icon file from icons/korvel.svg. The results are committed, so building Korvel
# needs none of these tools; run this only after changing the drawing.
#
# Needs: rsvg-convert (librsvg2-bin), convert (imagemagick), png2icns (icnsutils).
#
# Writes, in icons/:
#   32x32.png, 128x128.png, 128x128@2x.png (256 x 256)  the application icons
#   icon.icns, icon.ico                                  the same for macOS and Windows bundles
#   32x32.rgba                                           the window icon's raw pixels: 32 x 32,
#                                                        RGBA, rows top to bottom, 4,096 bytes;
#                                                        the build turns it into a C++ array
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
icons="$root/icons"
source_svg="$icons/korvel.svg"

for tool in rsvg-convert convert png2icns; do
  if ! command -v "$tool" >/dev/null; then
    echo "make-icons.sh: $tool is missing (see scripts/install-deps.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each size is drawn from the vector source rather than scaled down from a larger picture, so
# small sizes stay sharp.
render() {
  local size=$1 output=$2
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio --format png \
    --output "$output" "$source_svg"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$work/$size.png"
done

cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"

# png2icns picks each entry's type from the picture's size.
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" >/dev/null

# -strip leaves out ImageMagick's time stamps, so a rerun writes the same bytes.
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" \
  "$work/128.png" "$work/256.png" -strip "$icons/icon.ico"

# Straight (not premultiplied) RGBA, the layout GdkPixbuf takes.
convert "$icons/32x32.png" -depth 8 "rgba:$icons/32x32.rgba"
bytes=$(stat -c %s "$icons/32x32.rgba")
if ((bytes != 4096)); then
  echo "make-icons.sh: 32x32.rgba has $bytes bytes, expected 4096" >&2
  exit 1
fi

echo "Icons written to $icons"
