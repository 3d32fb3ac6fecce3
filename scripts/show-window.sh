#!/usr/bin/env bash
# Builds kestrel.exe and shows its window under Wine (Debian 12; installs what is missing).
# With a display ($DISPLAY set), the window opens there until you close it. Without one, it
# opens on a virtual display, runs the defaults once, and the screen is saved as
# artifacts/kestrel-window.png. The Wine prefix is kept in build/wine-prefix between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

kestrel_prepare_host
kestrel_build_windows
kestrel_wine_environment "$PWD/build/wine-prefix"

if [ -n "${DISPLAY:-}" ]; then
  kestrel_make_prefix
  wine "$KESTREL_WIN_BUILD/kestrel.exe"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-show.XXXXXX")
cleanup() {
  kestrel_stop_wine
  kestrel_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

kestrel_start_xvfb "$work/display"
kestrel_make_prefix
if ! kestrel_show "$work/show.log"; then
  cat "$work/show.log" >&2
  exit 1
fi
kestrel_take_screenshot
kestrel_close_shown >/dev/null
echo "No display: the window was shown on a virtual one and saved as artifacts/kestrel-window.png"
