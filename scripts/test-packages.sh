#!/usr/bin/env bash
# Builds the release packages (scripts/package.sh, which reuses the mingw and release builds)
# and tests them as a user meets them:
#   - the Windows zip: its files; unpacked into a fresh Wine prefix, kestrel-cli.exe prints
#     the version and the Linux build's results of a seed, both programs carry the version
#     information and icon, and kestrel.exe starts and closes;
#   - the Debian package: its control fields, its Depends satisfiable on Debian 12 and its
#     contents; installed with apt-get, kestrel-cli and its manual page work; then removed
#     and purged without a trace. (Needs root; skipped if a kestrel package is already
#     installed, so that a user's own installation is left alone.)
# The last line reads "N passed, M failed"; the exit code is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
source scripts/checks.sh

# The results of a fixed seed, the ones the Linux build and its tests give.
SEED=12345
WANT_JSON='{"seed":12345,"max_chain":19,"average_bonus_balls":1391,"max_win":91647,"average_investment":17381,"max_investment":89000,"average_profit":7243}'
WEB_PAGE=build/web/kestrel.html
DRIVER=build/mingw/win/kestrel-window-tests.exe
APT_LOCK_WAIT_S=600

kestrel_prepare_host
bash scripts/ensure-packages.sh package
bash scripts/package.sh

version=$(sed -n 's/^project(kestrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
architecture=$(dpkg --print-architecture)
zip="dist/kestrel-$version-windows-x86_64.zip"
deb="dist/kestrel_${version}_${architecture}.deb"
echo "== version $version"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-packages.XXXXXX")
installed_here=0
cleanup() {
  kestrel_stop_wine
  kestrel_stop_xvfb
  if [ "$installed_here" -eq 1 ]; then
    dpkg -P kestrel >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the Windows zip -----------------------------------------------------------------------------

echo "== $zip: files"
top="kestrel-$version-windows-x86_64"
want_files="$top/LICENSE $top/README.txt $top/kestrel-cli.exe $top/kestrel.exe $top/examples/journal.csv"
for machine in machines/*.json; do
  want_files="$want_files $top/machines/$(basename "$machine")"
done
if [ -f "$WEB_PAGE" ]; then
  want_files="$want_files $top/kestrel.html"
fi
got_files=$(unzip -Z1 "$zip" | grep -v '/$' | sort | xargs)
expect_equal "$got_files" "$(echo "$want_files" | tr ' ' '\n' | sort | xargs)" \
  "zip: holds the programs, LICENSE, README.txt, the machines and the example log in one folder"

unzip -q "$zip" -d "$work/zip"
folder="$work/zip/$top"
readme="$folder/README.txt"
lines=$(wc -l <"$readme")
crlf_lines=$(grep -c $'\r$' "$readme" || true)
if [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] && [ "$lines" -gt 0 ] &&
  [ "$crlf_lines" -eq "$lines" ]; then
  pass "README.txt: UTF-8 with a byte-order mark and CRLF line ends, for Notepad"
else
  fail "README.txt: not UTF-8 with a byte-order mark and CRLF line ends"
fi
if grep -qF "Kestrel $version" "$readme" && grep -qF "kestrel.exe をダブルクリック" "$readme" &&
  grep -qF "Double-click kestrel.exe" "$readme" && grep -qF "結果の意味" "$readme" &&
  grep -qF "What the results mean" "$readme"; then
  pass "README.txt: version, how to start and what the results mean, in Japanese and English"
else
  fail "README.txt: lacks the version, how to start, or the results' meanings"
fi
if grep -qF "MIT License" "$folder/LICENSE" && grep -qF "Copyright (c) the Kestrel authors" "$folder/LICENSE"; then
  pass "LICENSE: the MIT licence of the Kestrel authors"
else
  fail "LICENSE: not the MIT licence of the Kestrel authors"
fi
for program in kestrel.exe kestrel-cli.exe; do
  expect_system_imports "$program" "$folder/$program"
done

echo "== $zip: unpacked, in a fresh Wine prefix"
kestrel_start_xvfb "$work/display"
kestrel_wine_environment "$work/prefix"
kestrel_make_prefix
cli="$folder/kestrel-cli.exe"
got=$(wine "$cli" --version 2>"$work/cli.err" | tr -d '\r') || true
expect_equal "$got" "kestrel-cli $version" "kestrel-cli.exe --version"
got=$(wine "$cli" --seed "$SEED" --json 2>"$work/cli.err" | tr -d '\r') || true
expect_equal "$got" "$WANT_JSON" "kestrel-cli.exe --seed $SEED --json gives the Linux build's results"
# From the unpacked folder, as a player names the log: a path from / reads as a Windows-style
# option to the Windows build.
got=$(cd "$folder" && wine "$cli" journal examples/journal.csv --json 2>"$work/cli.err" | tr -d '\r') || true
if [[ "$got" == *'"total":{'* ]]; then
  pass "kestrel-cli.exe journal reads the example log beside it"
else
  fail "kestrel-cli.exe journal on the example log: ${got:0:300} $(head -c 300 "$work/cli.err")"
fi

# The test driver beside the unpacked programs, where it looks for them.
cp "$DRIVER" "$folder/"
resources_status=0
wine "$folder/kestrel-window-tests.exe" resources >"$work/resources.log" 2>&1 ||
  resources_status=$?
tr -d '\r' <"$work/resources.log" | grep -E '^(ok|FAIL) ' || true
fold_summary "version information" "$work/resources.log" "$resources_status"
# shellcheck disable=SC2034  # where kestrel_show and kestrel_close_shown find the driver
KESTREL_WIN_BUILD="$folder"
if kestrel_show "$work/show.log"; then
  pass "kestrel.exe: starts from the unpacked folder and runs the defaults"
  if closed=$(kestrel_close_shown); then
    pass "kestrel.exe: $closed"
  else
    fail "kestrel.exe: $closed"
  fi
else
  fail "kestrel.exe: did not start from the unpacked folder: $(tr -d '\r' <"$work/show.log")"
fi
kestrel_stop_wine
kestrel_stop_xvfb

# --- the Debian package --------------------------------------------------------------------------

echo "== $deb: control fields"
field() { dpkg-deb --field "$deb" "$1"; }
expect_equal "$(field Package)" "kestrel" "deb: Package"
expect_equal "$(field Version)" "$version" "deb: Version"
expect_equal "$(field Architecture)" "$architecture" "deb: Architecture"
# (Outputs are read whole before they are searched: with pipefail, a grep -q that stops
# early fails the pipeline when its writer meets the closed pipe.)
if [ -n "$(field Description)" ] && [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]; then
  pass "deb: has a Description and a Maintainer with an e-mail address"
else
  fail "deb: lacks a Description or a Maintainer 'Name <address>': '$(field Maintainer)'"
fi
depends=$(field Depends)
if [[ "$depends" == *"libc6 "* && "$depends" == *"libstdc++6 "* ]]; then
  pass "deb: Depends from dpkg-shlibdeps ($depends)"
else
  fail "deb: Depends lacks libc6 or libstdc++6: '$depends'"
fi
# Each dependency: the version Debian 12's archive offers satisfies it.
unsatisfied=""
IFS=',' read -ra relations <<<"$depends"
for relation in "${relations[@]}"; do
  read -r name operator wanted <<<"$(echo "$relation" | tr -d '()')"
  candidate=$(LC_ALL=C apt-cache policy "$name" | awk '/Candidate:/ { print $2 }')
  if [ -z "$candidate" ] || [ "$candidate" = "(none)" ] ||
    { [ -n "${operator:-}" ] && ! dpkg --compare-versions "$candidate" "$operator" "$wanted"; }; then
    unsatisfied="$unsatisfied $relation (archive: ${candidate:-none})"
  fi
done
if [ -z "$unsatisfied" ]; then
  pass "deb: every dependency is satisfied by the archive's versions"
else
  fail "deb: dependencies the archive cannot satisfy:$unsatisfied"
fi

echo "== $deb: contents"
want_contents="-rw-r--r-- ./usr/share/doc/kestrel/README.md.gz
-rw-r--r-- ./usr/share/doc/kestrel/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/kestrel/changelog.gz
-rw-r--r-- ./usr/share/doc/kestrel/copyright
-rw-r--r-- ./usr/share/doc/kestrel/examples/journal.csv
-rw-r--r-- ./usr/share/man/man1/kestrel-cli.1.gz
-rwxr-xr-x ./usr/bin/kestrel-cli"
for machine in machines/*.json; do
  want_contents="$want_contents
-rw-r--r-- ./usr/share/kestrel/machines/$(basename "$machine")"
done
if [ -f "$WEB_PAGE" ]; then
  want_contents="$want_contents
-rw-r--r-- ./usr/share/kestrel/kestrel.html"
fi
listing=$(dpkg-deb --contents "$deb")
got_contents=$(echo "$listing" | awk '$1 !~ /^d/ { print $1, $6 }' | sort)
expect_equal "$got_contents" "$(echo "$want_contents" | sort)" "deb: files and their modes"
if [ -z "$(echo "$listing" | awk '$2 != "root/root"')" ]; then
  pass "deb: everything owned by root/root"
else
  fail "deb: files not owned by root/root"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/man/man1/kestrel-cli.1.gz \
  ./usr/share/doc/kestrel/copyright ./usr/share/doc/kestrel/changelog.Debian.gz
zcat "$work/usr/share/doc/kestrel/changelog.Debian.gz" >"$work/changelog.Debian"
if [ "$(dpkg-parsechangelog -l "$work/changelog.Debian" -S Version 2>&1)" = "$version" ] &&
  [ "$(dpkg-parsechangelog -l "$work/changelog.Debian" -S Maintainer 2>&1)" = "$(field Maintainer)" ]; then
  pass "changelog.Debian.gz: a Debian changelog of this version and maintainer"
else
  fail "changelog.Debian.gz: not a Debian changelog of $version by the package's maintainer"
fi
# lintian: the Debian archive's own checks of a package, errors and warnings alike (the
# overrides it honours, if any, are in packaging/ with their reasons).
if lintian_report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
  pass "lintian: no errors or warnings"
else
  fail "lintian: $(echo "$lintian_report" | tr '\n' ';')"
fi
warnings=$(zcat "$work/usr/share/man/man1/kestrel-cli.1.gz" | preconv | groff -Tutf8 -man -ww -z 2>&1)
expect_equal "$warnings" "" "manual page: groff finds nothing to warn about"
if grep -qx 'License: Expat' "$work/usr/share/doc/kestrel/copyright" &&
  grep -qx 'Copyright: 2026 the Kestrel authors' "$work/usr/share/doc/kestrel/copyright"; then
  pass "copyright: a Debian copyright file with the MIT (Expat) licence"
else
  fail "copyright: not a Debian copyright file with the Expat licence"
fi

echo "== $deb: install, use, remove"
status_before=$(dpkg-query -W -f='${Status}' kestrel 2>/dev/null || true)
if [[ "$status_before" == *" installed" ]]; then
  echo "skip install: a kestrel package is already installed on this machine"
elif [ "$(id -u)" -ne 0 ]; then
  echo "skip install: needs root"
else
  installed_here=1
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout="$APT_LOCK_WAIT_S" "./$deb" >"$work/apt.log" 2>&1; then
    pass "apt-get install ./$deb"
  else
    fail "apt-get install ./$deb: $(tail -n 3 "$work/apt.log")"
  fi
  expect_equal "$(command -v kestrel-cli || true)" "/usr/bin/kestrel-cli" "installed: kestrel-cli on the PATH"
  expect_equal "$(kestrel-cli --version 2>&1 || true)" "kestrel-cli $version" "installed: kestrel-cli --version"
  expect_equal "$(kestrel-cli --seed "$SEED" --json 2>&1 || true)" "$WANT_JSON" \
    "installed: kestrel-cli --seed $SEED --json"
  expect_equal "$(kestrel-cli --seed "$SEED" --json --machine /usr/share/kestrel/machines/standard.json \
    2>&1 || true)" "$WANT_JSON" "installed: the bundled standard machine plays as the built-in one"
  if kestrel-cli journal /usr/share/doc/kestrel/examples/journal.csv --json >"$work/journal.json" 2>&1 &&
    grep -q '"total"' "$work/journal.json"; then
    pass "installed: kestrel-cli journal reads the example log and its bundled machines"
  else
    fail "installed: kestrel-cli journal on the example log: $(head -c 300 "$work/journal.json")"
  fi
  expect_equal "$(man -w kestrel-cli 2>&1 || true)" "/usr/share/man/man1/kestrel-cli.1.gz" \
    "installed: man -w kestrel-cli"
  page=$(MANPAGER=cat MANWIDTH=80 man kestrel-cli 2>/dev/null || true)
  if [[ "$page" == *"kestrel-cli - simulate"* ]]; then
    pass "installed: man kestrel-cli shows the page"
  else
    fail "installed: man kestrel-cli does not show the page"
  fi

  if DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout="$APT_LOCK_WAIT_S" \
    kestrel >"$work/apt.log" 2>&1 && [ ! -e /usr/bin/kestrel-cli ] &&
    [ ! -e /usr/share/man/man1/kestrel-cli.1.gz ]; then
    pass "apt-get remove kestrel: the program and its manual page are gone"
  else
    fail "apt-get remove kestrel: $(tail -n 3 "$work/apt.log")"
  fi
  if dpkg -P kestrel >"$work/dpkg.log" 2>&1 && ! dpkg-query -W kestrel >/dev/null 2>&1 &&
    [ ! -e /usr/share/doc/kestrel ]; then
    pass "dpkg -P kestrel: purged, nothing left in /usr/share/doc"
  else
    fail "dpkg -P kestrel: $(tail -n 3 "$work/dpkg.log")"
  fi
  installed_here=0
fi

finish_checks
