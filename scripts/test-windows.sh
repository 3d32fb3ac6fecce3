#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64 and runs its end-to-end tests under Wine on a
# virtual X display, in a throw-away Wine prefix:
#   - kestrel.exe imports only system DLLs and is a GUI program;
#   - the test driver's checks of the window, its controls, the start action, the single
#     instance and closing (win/tests/window_tests.cpp);
#   - the engine's conversion of texts to code page 932 against Windows' own for every UTF-16
#     unit and surrogate pair, and kestrel-cli.exe with the texts every front end is tested
#     with (win/tests/conversion_tests.cpp);
#   - the idle window uses next to no processor time (read from the kernel: Wine cannot give
#     another process's times to the driver);
#   - a screenshot, checked at sample pixels, kept as artifacts/kestrel-window.png.
# The last line reads "N passed, M failed"; the exit code is non-zero on any failure.
# To refresh the README's picture: cp artifacts/kestrel-window.png docs/kestrel-window.png
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
source scripts/checks.sh

DRIVER_LIMIT_S=900
IDLE_WATCH_S=3
IDLE_LIMIT_MS=500
BACKGROUND="255,96,96"
EDIT_WHITE="255,255,255"
OUTLINE_BLACK="0,0,0"

kestrel_prepare_host
echo "== mingw: build kestrel.exe and its test driver"
kestrel_build_windows

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-windows.XXXXXX")
cleanup() {
  kestrel_stop_wine
  kestrel_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

program="$KESTREL_WIN_BUILD/kestrel.exe"
driver="$KESTREL_WIN_BUILD/kestrel-window-tests.exe"
conversion="$KESTREL_WIN_BUILD/kestrel-conversion-tests.exe"
cli="build/mingw/cli/kestrel-cli.exe"

echo "== kestrel.exe: what it needs from the system"
headers=$(x86_64-w64-mingw32-objdump -p "$program")
expect_system_imports "kestrel.exe" "$program"
if echo "$headers" | grep 'Subsystem' | grep -qF '(Windows GUI)'; then
  pass "subsystem: Windows GUI"
else
  fail "subsystem: not a Windows GUI program"
fi

echo "== Wine: virtual display and prefix"
kestrel_start_xvfb "$work/display"
kestrel_wine_environment "$work/prefix"
kestrel_make_prefix

echo "== driver: the window, its controls and its behaviour"
driver_status=0
timeout "$DRIVER_LIMIT_S" wine "$driver" run >"$work/driver.log" 2>&1 || driver_status=$?
cat "$work/driver.log"
fold_summary driver "$work/driver.log" "$driver_status"
# Nothing of the driver's runs may be left open.
kestrel_stop_wine

echo "== conversion: the engine's code page 932 against Windows' own, and kestrel-cli.exe"
conversion_status=0
timeout "$DRIVER_LIMIT_S" wine "$conversion" "$cli" >"$work/conversion.log" 2>&1 ||
  conversion_status=$?
cat "$work/conversion.log"
fold_summary conversion "$work/conversion.log" "$conversion_status"
kestrel_stop_wine

echo "== kestrel-cli.exe: the same engine from a Windows console"
# The results of a fixed seed are the ones the Linux build and its tests give.
want_json='{"seed":12345,"max_chain":19,"average_bonus_balls":1391,"max_win":91647,"average_investment":17381,"max_investment":89000,"average_profit":7243}'
got_json=$(wine "$cli" --seed 12345 --json 2>"$work/cli.err" | tr -d '\r') || true
if [ "$got_json" = "$want_json" ]; then
  pass "kestrel-cli.exe: --seed 12345 --json gives the Linux build's results"
else
  fail "kestrel-cli.exe: --seed 12345 --json gave '$got_json' $(cat "$work/cli.err")"
fi
# A full-width digit arrives through the wide command line and is no digit.
cli_status=0
wine "$cli" --play-hours "３" >"$work/cli.out" 2>"$work/cli.err" || cli_status=$?
if [ "$cli_status" -eq 1 ] && grep -qF "打つ時間：０～２０の間の数字を半角で入力してください" "$work/cli.err"; then
  pass "kestrel-cli.exe: a full-width play-hours text gets its rule's message and status 1"
else
  fail "kestrel-cli.exe: full-width play-hours gave status $cli_status: $(cat "$work/cli.err")"
fi
# "²" has a code page 932 form only by best fit: no digit, as in the window.
cli_status=0
wine "$cli" --days "²" >"$work/cli.out" 2>"$work/cli.err" || cli_status=$?
if [ "$cli_status" -eq 1 ] && grep -qF "日数：１～１０００の整数を半角で入力してください" "$work/cli.err"; then
  pass "kestrel-cli.exe: --days ² gets rule 8's message and status 1"
else
  fail "kestrel-cli.exe: --days ² gave status $cli_status: $(cat "$work/cli.err")"
fi
kestrel_stop_wine

echo "== screenshot: kestrel.exe after one run with the defaults"
if ! kestrel_show "$work/show.log"; then
  cat "$work/show.log"
  fail "show: kestrel.exe opened and ran the defaults"
else
  read -r cx cy <<<"$KESTREL_CLIENT"
  pass "show: kestrel.exe opened and ran the defaults (client at $cx,$cy)"

  # Idle: the kernel's account of the Linux process that runs kestrel.exe.
  if pid=$(kestrel_unix_pid); then
    ticks_per_s=$(getconf CLK_TCK)
    before=$(kestrel_cpu_ticks "$pid")
    sleep "$IDLE_WATCH_S"
    after=$(kestrel_cpu_ticks "$pid")
    used_ms=$(((after - before) * 1000 / ticks_per_s))
    if [ "$used_ms" -le "$IDLE_LIMIT_MS" ]; then
      pass "idle: ${used_ms} ms of CPU time over ${IDLE_WATCH_S} s of waiting for input"
    else
      fail "idle: ${used_ms} ms of CPU time over ${IDLE_WATCH_S} s (limit ${IDLE_LIMIT_MS} ms)"
    fi
  else
    fail "idle: the Linux process of kestrel.exe not found"
  fi

  kestrel_take_screenshot
  screen=artifacts/windows-screen.png
  echo "screenshot: artifacts/kestrel-window.png (whole screen: $screen)"

  # The colour at client point x,y as "r,g,b".
  pixel() {
    local x=$((cx + $1)) y=$((cy + $2))
    convert "$screen" -format \
      "%[fx:round(255*p{$x,$y}.r)],%[fx:round(255*p{$x,$y}.g)],%[fx:round(255*p{$x,$y}.b)]" info:
  }
  expect_pixel() {
    local x=$1 y=$2 want=$3 what=$4 got
    got=$(pixel "$x" "$y")
    if [ "$got" = "$want" ]; then
      pass "screenshot: $what at ($x,$y) is rgb($want)"
    else
      fail "screenshot: $what at ($x,$y) is rgb($got), expected rgb($want)"
    fi
  }
  # Light red around the controls: corners, and the gaps between rows and beside the button.
  expect_pixel 10 10 "$BACKGROUND" "background, top left"
  expect_pixel 470 10 "$BACKGROUND" "background, top right"
  expect_pixel 10 390 "$BACKGROUND" "background, bottom left"
  expect_pixel 470 390 "$BACKGROUND" "background, bottom right"
  expect_pixel 240 50 "$BACKGROUND" "background, between the first two input rows"
  expect_pixel 240 245 "$BACKGROUND" "background, between the start button and the results"
  expect_pixel 20 215 "$BACKGROUND" "background, left of the start button"
  expect_pixel 460 215 "$BACKGROUND" "background, right of the start button"
  expect_pixel 240 292 "$BACKGROUND" "background, between the result rows"
  # Inside a label's rectangle but past its text: labels fill no background of their own.
  expect_pixel 445 172 "$BACKGROUND" "label 1035's rectangle past its text"
  # The background rectangle's outline, drawn with the default black pen.
  expect_pixel 0 200 "$OUTLINE_BLACK" "outline of the background, left edge"
  # Edit boxes keep the platform's colours.
  expect_pixel 108 31 "$EDIT_WHITE" "inside input box 1001"
  # Label text is black: the darkest pixel of label 1036's text, left of box 1009.
  darkest=$(convert "$screen" -crop "95x22+$((cx + 35))+$((cy + 261))" +repage \
    -colorspace Gray -format '%[fx:round(255*minima)]' info:)
  if [ "$darkest" -le 32 ]; then
    pass "screenshot: label 1036 draws black text (darkest grey $darkest)"
  else
    fail "screenshot: label 1036 has no black text (darkest grey $darkest)"
  fi

  if closed=$(kestrel_close_shown); then
    pass "close: $closed"
  else
    fail "close: $closed"
  fi
fi

finish_checks
