#!/usr/bin/env bash
# kestrel-cli linked statically, run in an empty root folder, has none of the C library's
# loadable parts at hand (such as its character-set converters), as on a machine without
# them: it must judge every text exactly as the usual build does.
#   static_cli_test.sh STATIC_CLI DYNAMIC_CLI
# The default texts, "3.5円", full-width digits and a rule failure, on both builds: the same
# exit status, stdout and stderr, and the defaults' results are the recorded ones.
# Needs chroot: as root, or in a user namespace of its own; exit status 77 (skipped) without.
set -uo pipefail
dynamic=$2
failed=0
SKIPPED=77

root=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-static.XXXXXX")
trap 'rm -rf "$root"' EXIT
cp "$1" "$root/kestrel-cli"
if [ "$(id -u)" -eq 0 ] && chroot "$root" /kestrel-cli --version >/dev/null 2>&1; then
  jail=(chroot "$root")
elif unshare --user --map-root-user chroot "$root" /kestrel-cli --version >/dev/null 2>&1; then
  jail=(unshare --user --map-root-user chroot "$root")
else
  echo "skipped: no way to run a program in an empty root folder here"
  exit "$SKIPPED"
fi
static() { "${jail[@]}" /kestrel-cli "$@"; }

# One command line per line, arguments separated by "|".
CASES=(
  "--seed|12345|--json"
  "--seed|12345"
  "--seed|7|--days|3|--play-hours|3.5円"
  "--seed|7|--days|3|--play-hours=3.5円|--json"
  "--seed|7|--days|2|--stored-balls|２５００"
  "--seed|7|--days|2|--play-hours|３"
  "--seed|7|--days|2|--exchange-rate|5|--json"
  "--seed|7|--days|2|--carry-over|１"
)
want_json='{"seed":12345,"max_chain":19,"average_bonus_balls":1391,"max_win":91647,"average_investment":17381,"max_investment":89000,"average_profit":7243}'

# The exit status, stdout and stderr of a command.
run() {
  local out err status
  out=$("$@" 2>"$root.err")
  status=$?
  err=$(cat "$root.err")
  printf 'status %s\nout %s\nerr %s\n' "$status" "$out" "$err"
}

for line in "${CASES[@]}"; do
  IFS='|' read -r -a args <<<"$line"
  got=$(run static "${args[@]}")
  want=$(run "$dynamic" "${args[@]}")
  if [ "$got" = "$want" ]; then
    echo "ok   ${args[*]}"
  else
    echo "FAIL ${args[*]}"
    echo "  static:  $got"
    echo "  dynamic: $want"
    failed=1
  fi
done
rm -f "$root.err"

got=$(static --seed 12345 --json)
if [ "$got" = "$want_json" ]; then
  echo "ok   the defaults with seed 12345 give the recorded results"
else
  echo "FAIL the defaults with seed 12345 gave $got"
  failed=1
fi
exit "$failed"
