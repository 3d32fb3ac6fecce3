# shellcheck shell=bash
# The pass and fail counts of a test script; sourced by test-packages.sh and test-windows.sh.
# Each check prints "ok   WHAT" or "FAIL WHAT"; finish_checks prints "N passed, M failed" and
# returns non-zero on any failure.

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok   $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $*"
}

# expect_equal GOT WANT WHAT
expect_equal() {
  if [ "$1" = "$2" ]; then
    pass "$3"
  else
    fail "$3: got '$1', expected '$2'"
  fi
}

# fold_summary NAME LOG STATUS: adds the "N passed, M failed" line that ends a test program's
# log to the counts (a Windows program's log may end its lines with CR).
fold_summary() {
  local name=$1 log=$2 status=$3 summary
  summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ passed, [0-9]+ failed' | tail -n1 || true)
  if [ -n "$summary" ]; then
    passed=$((passed + $(echo "$summary" | awk '{ print $1 }')))
    failed=$((failed + $(echo "$summary" | awk '{ print $3 }')))
    if [ "$status" -ne 0 ] && [ "$(echo "$summary" | awk '{ print $3 }')" -eq 0 ]; then
      fail "$name: exit status $status without a failed check"
    fi
  else
    fail "$name: ended (status $status) without its summary"
  fi
}

# The DLLs that every Windows has: what Kestrel's programs may import.
SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll winmm.dll msvcrt.dll"

# expect_system_imports WHAT PROGRAM.exe: passes when the program imports only SYSTEM_DLLS.
expect_system_imports() {
  local what=$1 program=$2 imports dll extra=""
  imports=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ { print tolower($3) }')
  for dll in $imports; do
    case " $SYSTEM_DLLS " in
      *" $dll "*) ;;
      *) extra="$extra $dll" ;;
    esac
  done
  if [ -z "$extra" ]; then
    pass "$what: imports only system DLLs ($(echo "$imports" | tr '\n' ' ' | sed 's/ $//'))"
  else
    fail "$what: needs DLLs a plain Windows lacks:$extra"
  fi
}

finish_checks() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
