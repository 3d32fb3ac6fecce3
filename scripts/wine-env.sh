# shellcheck shell=bash
# Helpers for running kestrel.exe under Wine on Linux; sourced by test-windows.sh and
# show-window.sh from the repository root.

KESTREL_WIN_BUILD=build/mingw/win
KESTREL_LOCALE=ja_JP.UTF-8
# The virtual screen: kestrel.exe centres its window on it.
KESTREL_SCREEN=1024x768x24

# Installs what is missing and generates the Japanese locale Wine needs for the labels' fonts.
kestrel_prepare_host() {
  bash scripts/ensure-packages.sh build windows
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "Generating the $KESTREL_LOCALE locale"
    localedef -i ja_JP -f UTF-8 "$KESTREL_LOCALE"
  fi
}

kestrel_build_windows() {
  cmake --preset mingw >/dev/null
  cmake --build --preset mingw
}

# Starts Xvfb on a free display (it picks the number itself) and exports DISPLAY.
kestrel_start_xvfb() {
  local display_file="$1"
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 "$KESTREL_SCREEN" -nolisten tcp 3>"$display_file" \
    >"$display_file.log" 2>&1 &
  KESTREL_XVFB_PID=$!
  local tries=0
  until [ -s "$display_file" ]; do
    if ! kill -0 "$KESTREL_XVFB_PID" 2>/dev/null || [ $tries -ge 300 ]; then
      echo "Xvfb did not start:" >&2
      cat "$display_file.log" >&2
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$display_file")"
  export DISPLAY
}

kestrel_stop_xvfb() {
  if [ -n "${KESTREL_XVFB_PID:-}" ]; then
    kill "$KESTREL_XVFB_PID" 2>/dev/null || true
    wait "$KESTREL_XVFB_PID" 2>/dev/null || true
    KESTREL_XVFB_PID=
  fi
}

# The environment of every Wine command: its own prefix, no debug output, no offers to install
# Mono or Gecko, and the Japanese locale.
kestrel_wine_environment() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG="$KESTREL_LOCALE" LC_ALL="$KESTREL_LOCALE"
}

# Creates the prefix once. Without a window manager on the virtual display, Wine draws the
# window frame and caption itself ("Decorated" off), as Windows would.
kestrel_make_prefix() {
  if [ -f "$WINEPREFIX/system.reg" ]; then
    return 0
  fi
  mkdir -p "$WINEPREFIX"
  echo "Creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
}

# Ends the prefix's wineserver and every Wine process of the prefix.
kestrel_stop_wine() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
}

# The Linux process of the kestrel.exe that runs in this prefix.
kestrel_unix_pid() {
  local pid
  for pid in $(pgrep -f 'kestrel\.exe' || true); do
    [ -r "/proc/$pid/cmdline" ] || continue
    if tr '\0' '\n' <"/proc/$pid/cmdline" | head -n1 | grep -qi '[\\/]kestrel\.exe *$' &&
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# Processor time (user + system) the process has used, in clock ticks.
kestrel_cpu_ticks() {
  # Fields after the command name, which is in parentheses: utime and stime are 12 and 13.
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Starts kestrel.exe through the test driver, runs the defaults once and leaves the window
# open; sets KESTREL_CLIENT (x y of the client area) and KESTREL_WINDOW (x y w h) on the screen.
kestrel_show() {
  local log="$1" line
  timeout 900 wine "$KESTREL_WIN_BUILD/kestrel-window-tests.exe" show >"$log" 2>&1 || return 1
  line=$(tr -d '\r' <"$log" | grep '^client ') || return 1
  export KESTREL_CLIENT KESTREL_WINDOW
  KESTREL_CLIENT=$(echo "$line" | awk '{ print $2, $3 }')
  line=$(tr -d '\r' <"$log" | grep '^window ') || return 1
  KESTREL_WINDOW=$(echo "$line" | awk '{ print $2, $3, $4, $5 }')
}

# Saves the virtual screen as artifacts/windows-screen.png and the window alone as
# artifacts/kestrel-window.png.
kestrel_take_screenshot() {
  local x y w h
  read -r x y w h <<<"$KESTREL_WINDOW"
  mkdir -p artifacts
  import -display "$DISPLAY" -window root artifacts/windows-screen.png
  convert artifacts/windows-screen.png -crop "${w}x${h}+${x}+${y}" +repage \
    artifacts/kestrel-window.png
}

# Closes the window that kestrel_show left open; fails unless kestrel.exe ends with 0.
kestrel_close_shown() {
  timeout 900 wine "$KESTREL_WIN_BUILD/kestrel-window-tests.exe" close 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
