#!/usr/bin/env bash
# Draws the program icon win/resources/kestrel.ico from its vector source
# win/resources/kestrel.svg at the sizes Windows shows (16, 32 and 48 pixels, and 256 for
# large views); installs librsvg2-bin and ImageMagick when missing. The .ico is committed,
# so building the programs needs neither: run this after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-packages.sh icon

SOURCE=win/resources/kestrel.svg
ICON=win/resources/kestrel.ico
SIZES=(16 32 48 256)

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-icon.XXXXXX")
trap 'rm -rf "$work"' EXIT

frames=()
for size in "${SIZES[@]}"; do
  rsvg-convert -w "$size" -h "$size" "$SOURCE" -o "$work/$size.png"
  frames+=("$work/$size.png")
done
# No time stamps in the frames: the same source gives the same bytes.
convert "${frames[@]}" -define png:exclude-chunks=date,time +set date:create +set date:modify \
  "$ICON"
echo "$ICON: $(identify -format '%wx%h ' "$ICON")"
